/*
 * Each render first moves newly arrived nodes from the incoming queues onto two linked lists, then
 * walks the lists chunk by chunk, adding sources by way of a scratch buffer and player queues
 * straight into the output. A node that is over is unlinked and pushed on the return queue, which
 * the game thread empties whenever it adds a source, makes a sink or collects. Nodes cross between
 * the threads only through these queues.
 */
#include "sonorel/system/output_mixer.hpp"

#include <algorithm>

#include "sonorel/system/internal/sink_state.hpp"

namespace sonorel::system {

using track::mixer::queue::Queue;

namespace {

OutputConfig normalised(OutputConfig config) {
  config.channels = std::clamp<std::uint16_t>(config.channels, 1, kMaxChannels);
  config.sample_rate = std::max<std::uint32_t>(config.sample_rate, 1);
  return config;
}

}  // namespace

OutputMixer::OutputMixer(OutputConfig config)
    : config_(normalised(config)),
      added_(std::make_shared<Queue>()),
      sinks_(std::make_shared<Queue>()),
      returns_(std::make_shared<Queue>()) {
  // A missing or small buffer size counts as 256 frames and a large one stops at 16,384. The size
  // is a nonzero number of whole frames, so the loop in render advances and no chunk splits a
  // frame.
  const std::size_t frames = std::max<std::size_t>(config_.buffer_frames.value_or(0), 256);
  scratch_.resize(std::min<std::size_t>(frames, 16'384) * config_.channels);
}

OutputMixer::~OutputMixer() {
  while (sources_ != nullptr) {
    DynSource* next = sources_->next_active;
    delete sources_;
    sources_ = next;
  }
  while (queues_ != nullptr) {
    internal::SinkNode* next = queues_->next_queue;
    delete queues_;
    queues_ = next;
  }
  collect();
}

void OutputMixer::add(std::unique_ptr<DynSource> source) {
  collect();
  if (source) added_->push(source.release());
}

Sink OutputMixer::make_sink() {
  collect();
  return Sink(sinks_, returns_, config_.channels, config_.sample_rate);
}

void OutputMixer::collect() { returns_->free_all(); }

void OutputMixer::set_reclaim(Queue::Reclaim reclaim) { returns_->set_reclaim(std::move(reclaim)); }

void OutputMixer::report_stream_error() { stream_error_.store(true, std::memory_order_release); }

bool OutputMixer::take_stream_error() {
  // Reading and clearing are one step, so a report arriving in between is not lost.
  return stream_error_.exchange(false, std::memory_order_acquire);
}

// New sources and queues join the end of their lists.
void OutputMixer::receive() {
  // This points at the link to write next, sources_ itself when the list is empty, so the first
  // node needs no special case.
  DynSource** source_end = &sources_;
  while (*source_end != nullptr) source_end = &(*source_end)->next_active;
  while (auto* source = static_cast<DynSource*>(added_->pop())) {
    source->next_active = nullptr;
    *source_end = source;
    source_end = &source->next_active;
  }
  internal::SinkNode** queue_end = &queues_;
  while (*queue_end != nullptr) queue_end = &(*queue_end)->next_queue;
  while (auto* queue = static_cast<internal::SinkNode*>(sinks_->pop())) {
    queue->next_queue = nullptr;
    *queue_end = queue;
    queue_end = &queue->next_queue;
  }
}

// Input: the device's buffer. State: the playing sources and queues.
// Output: their sum, every sample finite; ended ones handed back.
void OutputMixer::render(float* out, std::size_t samples) {
  std::fill(out, out + samples, 0.0f);
  receive();
  const std::size_t chunk = scratch_.size();
  for (std::size_t offset = 0; offset < samples; offset += chunk) {
    render_chunk(out + offset, std::min(chunk, samples - offset));
  }
  // Checked after summing, because finite samples can still add up to infinity.
  for (std::size_t i = 0; i < samples; ++i) out[i] = audible(out[i]);
}

void OutputMixer::render_chunk(float* out, std::size_t samples) {
  float* scratch = scratch_.data();
  for (DynSource** link = &sources_; *link != nullptr;) {
    DynSource* source = *link;
    const std::size_t written = source->fill(scratch, samples);
    for (std::size_t i = 0; i < written; ++i) out[i] += scratch[i];
    // A source that ends exactly at the chunk's end is only noticed on the next fill, which writes
    // 0.
    if (written < samples) {
      *link = source->next_active;
      // Unlinked before the push, since the game thread may free the node right after it.
      returns_->push(source);
    } else {
      link = &source->next_active;
    }
  }
  const std::size_t frames = samples / config_.channels;
  for (internal::SinkNode** link = &queues_; *link != nullptr;) {
    internal::SinkNode* queue = *link;
    if (queue->render(out, frames, *returns_)) {
      link = &queue->next_queue;
    } else {
      *link = queue->next_queue;
      returns_->push(queue);
    }
  }
}

}  // namespace sonorel::system
