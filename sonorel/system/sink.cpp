#include "sonorel/system/sink.hpp"

namespace sonorel::system {

namespace internal {
struct SinkState {};
}  // namespace internal

Sink::Sink(const std::shared_ptr<track::mixer::queue::Queue>&,
           std::shared_ptr<track::mixer::queue::Queue> returns, std::uint16_t channels,
           std::uint32_t sample_rate)
    : state_(std::make_shared<internal::SinkState>()),
      returns_(std::move(returns)),
      channels_(channels),
      sample_rate_(sample_rate) {}
Sink::Sink(Sink&&) noexcept = default;
Sink& Sink::operator=(Sink&&) noexcept = default;
Sink::~Sink() = default;
void Sink::append_erased(std::unique_ptr<DynSource>) {}
void Sink::set_volume(float) {}
float Sink::volume() const { return 1.0f; }
void Sink::set_speed(float) {}
float Sink::speed() const { return 1.0f; }
void Sink::pause() {}
void Sink::play() {}
bool Sink::is_paused() const { return false; }
void Sink::stop() {}
void Sink::seek(std::chrono::nanoseconds) {}
std::size_t Sink::len() const { return 0; }
void Sink::detach() {}
void Sink::release() {}

}  // namespace sonorel::system
