// The open output behind a sound system: the stream on the default device
// (or a test output), its output mixer and the ambient player queue.
//
// Threading: made, used and dropped on the game thread; the device's
// callback thread only runs the mixer's render.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "sonorel/system/output_mixer.hpp"
#include "sonorel/system/sink.hpp"
#include "sonorel/system/system.hpp"

namespace sonorel::system {

class Backend {
 public:
  // Opens the default device: its rate and channels (44,100 Hz stereo when
  // it tells none; wider than stereo opens as stereo), f32 samples converted
  // by the platform, the fixed buffer for its rate; then the ambient queue.
  [[nodiscard]] static std::expected<std::unique_ptr<Backend>, SoundSystemError> try_make();
  // A backend on a test output's mixer; no device.
  [[nodiscard]] static std::unique_ptr<Backend> for_test(std::shared_ptr<TestOutput> output,
                                                         std::shared_ptr<OutputMixer> mixer);

  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;
  // Closes the stream first, so that nothing renders while the mixer goes.
  ~Backend();

  [[nodiscard]] const OutputConfig& config() const { return mixer_->config(); }
  [[nodiscard]] OutputMixer& mixer() { return *mixer_; }
  [[nodiscard]] Sink& ambient() { return *ambient_; }
  // The test output that records handed sources, or null on a device.
  [[nodiscard]] TestOutput* test_output() const { return test_output_.get(); }

  // The game thread's chores at each call: free what the audio thread handed
  // back and print a reported stream error once.
  void service();

  // What the device-removal watch needs; it lives as long as the backend.
  struct Watch {
    OutputMixer* mixer = nullptr;
    std::uint32_t device = 0;
  };

 private:
  explicit Backend(std::shared_ptr<OutputMixer> mixer);

  std::shared_ptr<OutputMixer> mixer_;
  std::optional<Sink> ambient_;
  std::shared_ptr<TestOutput> test_output_;
  std::uint32_t device_ = 0;  // the platform's device id; 0 for none
  std::unique_ptr<Watch> watch_;
};

}  // namespace sonorel::system
