// The GPU layer's environment variables, read once into plain values:
//
//   MURK_GPU_ADAPTER_NAME  part of the adapter's name, any letter case
//   MURK_GPU_BACKEND       comma list: vulkan (vk), metal, dx12, gl, primary, all
//   MURK_GPU_FLAGS         comma list: validation, debug
//   MURK_GPU_POWER_PREF    low, high or none
//
// A variable that is unset or not valid UTF-8 counts as unset.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gpu/types.hpp"

namespace gpu {

struct Environment {
  std::optional<std::string> adapter_name;
  std::optional<std::string> backend;
  std::optional<std::string> flags;
  std::optional<std::string> power_preference;

  // The variables of this process.
  [[nodiscard]] static Environment from_process();
};

// Backends named by the list; unset means all. Unknown names are ignored, so
// a list of only unknown names selects none.
[[nodiscard]] Backends parse_backends(std::optional<std::string_view> text);
// Flags named by the list; unset or unknown names add nothing.
[[nodiscard]] InstanceFlags parse_instance_flags(std::optional<std::string_view> text);
// The named preference; None when unset or unrecognised.
[[nodiscard]] PowerPreference parse_power_preference(std::optional<std::string_view> text);
// Instance settings from the backend and flags variables.
[[nodiscard]] InstanceDescriptor instance_descriptor(const Environment& environment);
// ASCII letters lowered; other bytes (UTF-8 sequences included) unchanged.
[[nodiscard]] std::string lower_case(std::string_view text);

}  // namespace gpu
