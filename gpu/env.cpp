/*
 * Turns environment variables into GPU settings in two steps: Environment::from_process copies the
 * raw strings, and the parse functions interpret text without touching the process environment.
 * instance_descriptor passes only the backend and flags strings on; the adapter name and power
 * preference stay in Environment for its holder to use. Names match after base::trim and
 * lower_case, so " VK " and "vk" mean the same.
 */
#include "gpu/env.hpp"

#include <cstdlib>

#include "base/text.hpp"

namespace gpu {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once because getenv returns storage that a later change to the environment may
  // overwrite.
  std::string text(value);
  if (!base::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Calls visit with each trimmed, lower-cased, non-empty item of a comma list.
template <typename Visit>
void for_each_item(std::string_view text, Visit visit) {
  // For "vk,,gl" the passes see "vk", an empty item that is skipped, then "gl". The npos test must
  // come before remove_prefix: npos + 1 wraps to 0, so the text would never shrink and the loop
  // would not end.
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string item = lower_case(base::trim(text.substr(0, comma)));
    // The view points into this pass's item, so visit must not keep it.
    if (!item.empty()) visit(std::string_view(item));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

Environment Environment::from_process() {
  return Environment{
      .adapter_name = variable("MURK_GPU_ADAPTER_NAME"),
      .backend = variable("MURK_GPU_BACKEND"),
      .flags = variable("MURK_GPU_FLAGS"),
      .power_preference = variable("MURK_GPU_POWER_PREF"),
  };
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // An explicit range, unlike std::tolower, does not depend on the locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Backends parse_backends(std::optional<std::string_view> text) {
  const Backends all = Backends::Vulkan | Backends::Metal | Backends::Dx12 | Backends::Gl;
  if (!text) return all;
  // Starting from None makes a set but empty variable select nothing, while an unset one has
  // already returned all.
  Backends result = Backends::None;
  for_each_item(*text, [&](std::string_view item) {
    if (item == "vulkan" || item == "vk")
      result |= Backends::Vulkan;
    else if (item == "metal" || item == "mtl")
      result |= Backends::Metal;
    else if (item == "dx12" || item == "d3d12")
      result |= Backends::Dx12;
    else if (item == "gl" || item == "gles" || item == "opengl")
      result |= Backends::Gl;
    else if (item == "primary")
      result |= Backends::Vulkan | Backends::Metal | Backends::Dx12;
    else if (item == "all")
      result |= all;
  });
  return result;
}

InstanceFlags parse_instance_flags(std::optional<std::string_view> text) {
  InstanceFlags result = InstanceFlags::None;
  if (!text) return result;
  for_each_item(*text, [&](std::string_view item) {
    if (item == "validation")
      result |= InstanceFlags::Validation;
    else if (item == "debug")
      result |= InstanceFlags::Debug;
  });
  return result;
}

PowerPreference parse_power_preference(std::optional<std::string_view> text) {
  if (!text) return PowerPreference::None;
  // The whole text is one name here, not a list, so "low,high" gives None.
  const std::string item = lower_case(base::trim(*text));
  if (item == "low" || item == "low-power") return PowerPreference::LowPower;
  if (item == "high" || item == "high-performance") return PowerPreference::HighPerformance;
  return PowerPreference::None;
}

InstanceDescriptor instance_descriptor(const Environment& environment) {
  return InstanceDescriptor{
      .backends = parse_backends(environment.backend),
      .flags = parse_instance_flags(environment.flags),
  };
}

}  // namespace gpu
