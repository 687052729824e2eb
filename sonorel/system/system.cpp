#include "sonorel/system/system.hpp"

namespace sonorel::system {

std::string SoundSystemError::message() const { return "audio device initialization failed: " + text; }

std::uint32_t fixed_buffer_frames(std::uint32_t) { return 2048; }
std::chrono::nanoseconds buffer_latency(const OutputConfig&) { return {}; }
std::uint64_t delay_frames(std::chrono::nanoseconds, std::uint32_t) { return 0; }

class Backend {};
class OutputMixer {
 public:
  OutputConfig config;
};

TestOutput::TestOutput(std::shared_ptr<OutputMixer> mixer) : mixer_(std::move(mixer)) {}
const OutputConfig& TestOutput::config() const { return mixer_->config; }
void TestOutput::pull(std::span<float> out) {
  for (float& s : out) s = 0.0f;
}
std::vector<float> TestOutput::pull(std::size_t frames) {
  std::vector<float> out(frames * config().channels);
  pull(std::span<float>(out));
  return out;
}
void TestOutput::lose_device() {}

SoundSystem::SoundSystem() = default;
SoundSystem::SoundSystem(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
SoundSystem SoundSystem::make() { return SoundSystem(); }
std::expected<SoundSystem, SoundSystemError> SoundSystem::try_make() {
  return std::unexpected(SoundSystemError{"not built yet"});
}
SoundSystem SoundSystem::silent() { return SoundSystem(); }
std::pair<SoundSystem, std::shared_ptr<TestOutput>> SoundSystem::with_test_output(OutputConfig config) {
  auto mixer = std::make_shared<OutputMixer>(OutputMixer{config});
  return {SoundSystem(), std::make_shared<TestOutput>(mixer)};
}
SoundSystem::SoundSystem(SoundSystem&&) noexcept = default;
SoundSystem& SoundSystem::operator=(SoundSystem&&) noexcept = default;
SoundSystem::~SoundSystem() = default;
std::optional<OutputConfig> SoundSystem::config() const {
  if (is_silent()) return std::nullopt;
  return config_;
}
std::optional<Sink> SoundSystem::create_sink() { return std::nullopt; }
void SoundSystem::set_ambient_volume(float) {}
void SoundSystem::stop_ambient() {}
std::chrono::nanoseconds SoundSystem::output_latency() const { return {}; }
void SoundSystem::play_erased(std::unique_ptr<DynSource>, const Handed&) {}

}  // namespace sonorel::system
