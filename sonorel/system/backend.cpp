#include "sonorel/system/backend.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace sonorel::system {

namespace {

// The stream error a removed device gives: SDL tells it as an event, with no
// text of its own.
constexpr const char* kDeviceRemoved = "the output device was removed";

// The device callback: the audio thread.
void SDLCALL render_callback(void* mixer, Uint8* stream, int bytes) {
  static_cast<OutputMixer*>(mixer)->render(reinterpret_cast<float*>(stream),
                                           static_cast<std::size_t>(bytes) / sizeof(float));
}

// Runs on whichever thread posts the event; it only sets an atomic.
int SDLCALL removal_watch(void* data, SDL_Event* event) {
  const auto* watch = static_cast<const Backend::Watch*>(data);
  if (event->type == SDL_AUDIODEVICEREMOVED && event->adevice.iscapture == 0 &&
      event->adevice.which == watch->device) {
    watch->mixer->report_stream_error();
  }
  return 1;
}

constexpr Uint32 kSubsystems = SDL_INIT_AUDIO | SDL_INIT_EVENTS;

// ALSA's error handler, with libasound's signature: says nothing.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// On a machine without a sound card, libasound prints a line to standard
// error for every device SDL tries before the game falls back to silence.
// Routes its errors to nothing in the library SDL loads (the same handle:
// dlopen counts references), which stays loaded for the process. Nothing
// when libasound is not there.
void quiet_alsa_errors() {
  static const bool done = [] {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NODELETE);
    if (alsa == nullptr) return false;
    auto* set_handler = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"));
    if (set_handler != nullptr) set_handler(quiet_alsa);
    return true;
  }();
  (void)done;
}

// SDL's buffer length is 16 bits: the largest power of two it holds.
constexpr std::uint32_t kLargestDeviceBuffer = 32'768;

}  // namespace

Backend::Backend(std::shared_ptr<OutputMixer> mixer) : mixer_(std::move(mixer)) {}

std::expected<std::unique_ptr<Backend>, SoundSystemError> Backend::try_make() {
  quiet_alsa_errors();
  if (SDL_InitSubSystem(kSubsystems) != 0) return std::unexpected(SoundSystemError{SDL_GetError()});

  // 1. The default device's format and the fixed buffer.
  OutputConfig config{2, kSampleRate, std::nullopt};
  SDL_AudioSpec preferred{};
  if (SDL_GetDefaultAudioInfo(nullptr, &preferred, 0) == 0) {
    if (preferred.freq > 0) config.sample_rate = static_cast<std::uint32_t>(preferred.freq);
    if (preferred.channels == 1) config.channels = 1;
  }
  config.buffer_frames = std::min(fixed_buffer_frames(config.sample_rate), kLargestDeviceBuffer);

  // 2. The stream, pulling the mixer on the device's thread.
  auto mixer = std::make_shared<OutputMixer>(config);
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(std::min<std::uint32_t>(config.sample_rate, INT32_MAX));
  wanted.format = AUDIO_F32SYS;
  wanted.channels = static_cast<Uint8>(config.channels);
  wanted.samples = static_cast<Uint16>(*config.buffer_frames);
  wanted.callback = render_callback;
  wanted.userdata = mixer.get();
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SoundSystemError error{SDL_GetError()};
    SDL_QuitSubSystem(kSubsystems);
    return std::unexpected(std::move(error));
  }

  // 3. The ambient queue, then the stream starts.
  std::unique_ptr<Backend> backend(new Backend(std::move(mixer)));
  backend->device_ = device;
  backend->ambient_.emplace(backend->mixer_->make_sink());
  backend->watch_ = std::make_unique<Watch>(Watch{backend->mixer_.get(), device});
  SDL_AddEventWatch(removal_watch, backend->watch_.get());
  SDL_PauseAudioDevice(device, 0);
  return backend;
}

std::unique_ptr<Backend> Backend::for_test(std::shared_ptr<TestOutput> output,
                                           std::shared_ptr<OutputMixer> mixer) {
  std::unique_ptr<Backend> backend(new Backend(std::move(mixer)));
  backend->test_output_ = std::move(output);
  backend->ambient_.emplace(backend->mixer_->make_sink());
  return backend;
}

Backend::~Backend() {
  if (device_ != 0) {
    SDL_DelEventWatch(removal_watch, watch_.get());
    SDL_CloseAudioDevice(device_);  // waits for a running callback, then none follows
    SDL_QuitSubSystem(kSubsystems);
  }
  ambient_.reset();
  mixer_->collect();
}

void Backend::service() {
  mixer_->collect();
  if (mixer_->take_stream_error()) std::fprintf(stderr, "audio stream error: %s\n", kDeviceRemoved);
}

}  // namespace sonorel::system
