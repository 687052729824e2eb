/*
 * Puts sources and queues on the mixer of a backend that may be null, and a null backend is what
 * makes a system silent. make falls back to that state when no device opens, while try_make passes
 * the error on. Playing, sink and ambient calls run the backend's service step before they act.
 * The sums for buffer size, latency and delay are plain functions without state. TestOutput pulls
 * the same mixer its system plays into, so a test takes the place of the device callback.
 */
#include "sonorel/system/system.hpp"

#include <bit>
#include <cstdint>
#include <limits>

#include "sonorel/system/backend.hpp"
#include "sonorel/system/output_mixer.hpp"

namespace sonorel::system {

std::string SoundSystemError::message() const {
  return "audio device initialization failed: " + text;
}

std::uint32_t fixed_buffer_frames(std::uint32_t sample_rate) {
  // Below 20 Hz the quotient is 0 and would come back as a buffer of no frames; from 20 to 39 Hz
  // it is 1 anyway.
  if (sample_rate < 40) return 1;
  const std::uint32_t q = sample_rate / 20;
  const std::uint32_t lower = std::bit_floor(q);
  if (lower == q) return q;
  const std::uint64_t upper = std::uint64_t{lower} * 2;  // q < 2^28, so this fits
  // At 48,000 Hz q is 2,400: 2,048 is 352 away and 4,096 is 1,696 away, so the lower one wins.
  return q - lower <= upper - q ? lower : static_cast<std::uint32_t>(upper);
}

std::chrono::nanoseconds buffer_latency(const OutputConfig& config) {
  if (!config.buffer_frames || config.sample_rate == 0) return std::chrono::nanoseconds{0};
  // The product stays below 2^62, so 64 bits hold it: 2,048 frames at 48,000 Hz give 42,666,666
  // ns.
  return std::chrono::nanoseconds{static_cast<std::int64_t>(std::uint64_t{*config.buffer_frames} *
                                                            1'000'000'000u / config.sample_rate)};
}

std::uint64_t delay_frames(std::chrono::nanoseconds delay, std::uint32_t sample_rate) {
  if (delay.count() <= 0) return 0;
  // A 63-bit delay times a 32-bit rate can need 95 bits, hence the wider type before the division.
  const unsigned __int128 frames =
      static_cast<unsigned __int128>(delay.count()) * sample_rate / 1'000'000'000u;
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  return frames > kMost ? kMost : static_cast<std::uint64_t>(frames);
}

// [SECTION] Test output

TestOutput::TestOutput(std::shared_ptr<OutputMixer> mixer) : mixer_(std::move(mixer)) {}

const OutputConfig& TestOutput::config() const { return mixer_->config(); }

void TestOutput::pull(std::span<float> out) { mixer_->render(out.data(), out.size()); }

std::vector<float> TestOutput::pull(std::size_t frames) {
  std::vector<float> out(frames * config().channels);
  pull(std::span<float>(out));
  return out;
}

void TestOutput::lose_device() { mixer_->report_stream_error(); }

// [SECTION] Sound system

SoundSystem::SoundSystem() : SoundSystem(make()) {}

SoundSystem::SoundSystem(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  if (backend_) config_ = backend_->config();
}

SoundSystem SoundSystem::make() {
  std::expected<SoundSystem, SoundSystemError> system = try_make();
  if (!system) return silent();
  return std::move(*system);
}

std::expected<SoundSystem, SoundSystemError> SoundSystem::try_make() {
  std::expected<std::unique_ptr<Backend>, SoundSystemError> backend = Backend::try_make();
  if (!backend) return std::unexpected(std::move(backend.error()));
  return SoundSystem(std::move(*backend));
}

SoundSystem SoundSystem::silent() { return SoundSystem(std::unique_ptr<Backend>()); }

std::pair<SoundSystem, std::shared_ptr<TestOutput>> SoundSystem::with_test_output(
    OutputConfig config) {
  auto mixer = std::make_shared<OutputMixer>(config);
  auto output = std::make_shared<TestOutput>(mixer);
  return {SoundSystem(Backend::for_test(output, std::move(mixer))), output};
}

SoundSystem::SoundSystem(SoundSystem&& other) noexcept = default;
SoundSystem& SoundSystem::operator=(SoundSystem&& other) noexcept = default;
SoundSystem::~SoundSystem() = default;

std::optional<OutputConfig> SoundSystem::config() const {
  if (is_silent()) return std::nullopt;
  return config_;
}

// The caller must have ruled out a silent system, as play and play_delayed do, because backend_ is
// used here unchecked.
void SoundSystem::play_erased(std::unique_ptr<DynSource> source, const Handed& handed) {
  backend_->service();
  if (TestOutput* output = backend_->test_output()) output->handed_.push_back(handed);
  backend_->mixer().add(std::move(source));
}

std::optional<Sink> SoundSystem::create_sink() {
  if (is_silent()) return std::nullopt;
  backend_->service();
  return backend_->mixer().make_sink();
}

void SoundSystem::set_ambient_volume(float volume) {
  if (is_silent()) return;
  backend_->service();
  backend_->ambient().set_volume(volume);
}

void SoundSystem::stop_ambient() {
  if (is_silent()) return;
  backend_->service();
  backend_->ambient().stop();
}

void SoundSystem::set_reclaim(track::mixer::queue::Queue::Reclaim reclaim) {
  if (is_silent()) return;
  backend_->mixer().set_reclaim(std::move(reclaim));
}

std::chrono::nanoseconds SoundSystem::output_latency() const {
  if (is_silent()) return std::chrono::nanoseconds{0};
  // Even this query runs the pending chores, so a lost device can be reported from here.
  backend_->service();
  return buffer_latency(config_);
}

}  // namespace sonorel::system
