// For tests and benchmarks only: a loader that hands the renderer counting
// stand-ins for every GL entry point it uses, so that a frame's GL calls can
// be counted by name (draws, program and stencil changes, uploads, draws
// after a change) without a tracing tool. Each stand-in counts, then calls
// the real entry point.
//
//   auto gl = OpenGl::new_from_function_cstr(counting_loader(inner));
//   const GlCallCounts before = gl_call_counts();
//   ...draw a frame...
//   const GlCallCounts frame = gl_call_counts() - before;  // frame.of("DrawArrays")
//
// The stand-ins are plain function pointers with no room for a context, so
// the real entry points and the counts live in one table per process: one
// counting context at a time.
//
// Threading: the thread whose GL context is current.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "vellumine/renderer/opengl/context.hpp"
#include "vellumine/renderer/opengl/internal/gl.hpp"

namespace vellumine::renderer::opengl::testing {

namespace counting {

enum Entry : std::size_t {
#define VELLUMINE_GL_ENTRY(type, name, required) k##name,
  VELLUMINE_GL_FUNCTIONS(VELLUMINE_GL_ENTRY)
#undef VELLUMINE_GL_ENTRY
  kEntryCount
};

inline constexpr std::array<std::string_view, kEntryCount> kNames = {
#define VELLUMINE_GL_NAME(type, name, required) #name,
    VELLUMINE_GL_FUNCTIONS(VELLUMINE_GL_NAME)
#undef VELLUMINE_GL_NAME
};

struct Table {
  std::array<void*, kEntryCount> real{};
  std::array<std::uint64_t, kEntryCount> calls{};
  std::uint64_t buffer_bytes = 0;   // the bytes written by BufferData and BufferSubData
  std::uint64_t changed_draws = 0;  // draws with another call since the last draw
  bool since_draw = false;          // a call other than a draw since the last draw
  // The floor probe (`set_floor_probe`): state calls after a frame's first
  // draw are dropped.
  bool floor = false;
  bool frame_drawn = false;  // a draw since the frame's vertex upload
};

// The calls the floor probe lets through after a frame's first draw: draws,
// uploads, clears and targets, and what reads back.
constexpr bool passes_floor(std::size_t entry) noexcept {
  switch (entry) {
    case kDrawArrays: case kBufferData: case kBufferSubData: case kClear: case kClearColor: case kScissor:
    case kBindFramebuffer: case kViewport: case kReadPixels: case kGetError:
    case kGetIntegerv: case kGetString: case kPixelStorei:
    case kGenTextures: case kDeleteTextures: case kTexImage2D: case kTexSubImage2D:
    case kTexParameteri: case kGenFramebuffers: case kFramebufferTexture2D:
    case kCheckFramebufferStatus: case kDeleteFramebuffers: case kGenRenderbuffers:
    case kBindRenderbuffer: case kRenderbufferStorage: case kFramebufferRenderbuffer:
    case kDeleteRenderbuffers: case kGenerateMipmap:
      return true;
    default:
      return false;
  }
}

inline Table& table() {
  static Table t;
  return t;
}

template <typename Pfn, std::size_t I>
struct StandIn;

template <typename R, typename... A, std::size_t I>
struct StandIn<R(APIENTRYP)(A...), I> {
  static R APIENTRY call(A... args) {
    Table& t = table();
    ++t.calls[I];
    if constexpr (I == kBufferData) {
      // Storage alone (no data) is not an upload.
      if (std::get<2>(std::tuple<A...>(args...)) != nullptr) {
        t.buffer_bytes += static_cast<std::uint64_t>(std::get<1>(std::tuple<A...>(args...)));
      }
      t.frame_drawn = false;
    }
    if constexpr (I == kBufferSubData) {
      t.buffer_bytes += static_cast<std::uint64_t>(std::get<2>(std::tuple<A...>(args...)));
      t.frame_drawn = false;
    }
    if constexpr (I == kDrawArrays) {
      if (t.since_draw) ++t.changed_draws;
      t.since_draw = false;
      if (t.floor && !t.frame_drawn) {
        // Every draw of the frame paints colour, untested.
        const Table& real = t;
        reinterpret_cast<PFNGLCOLORMASKPROC>(real.real[kColorMask])(GL_TRUE, GL_TRUE, GL_TRUE,
                                                                    GL_TRUE);
        reinterpret_cast<PFNGLDISABLEPROC>(real.real[kDisable])(GL_STENCIL_TEST);
        reinterpret_cast<PFNGLDISABLEPROC>(real.real[kDisable])(GL_DEPTH_TEST);
        reinterpret_cast<PFNGLDISABLEPROC>(real.real[kDisable])(GL_CULL_FACE);
      }
      t.frame_drawn = true;
    } else {
      t.since_draw = true;
      if constexpr (!passes_floor(I) && std::is_void_v<R>) {
        if (t.floor && t.frame_drawn) return;
      }
    }
    return reinterpret_cast<R(APIENTRYP)(A...)>(t.real[I])(args...);
  }
};

}  // namespace counting

// The floor probe: while on, each frame's draws after its first are made
// with no state change between them (colour on, stencil, depth and culling
// off, the first draw's program and uniforms): what the driver costs for
// the frame's draws alone. The pixels are not the frame's.
inline void set_floor_probe(bool on) { counting::table().floor = on; }

// Calls of each entry point since the process began (or a difference).
struct GlCallCounts {
  std::array<std::uint64_t, counting::kEntryCount> calls{};
  std::uint64_t buffer_bytes = 0;
  std::uint64_t changed_draws = 0;  // draws after another call

  [[nodiscard]] std::uint64_t of(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < counting::kEntryCount; ++i) {
      if (counting::kNames[i] == name) return calls[i];
    }
    return 0;
  }
  [[nodiscard]] std::uint64_t total() const noexcept {
    std::uint64_t sum = 0;
    for (const std::uint64_t n : calls) sum += n;
    return sum;
  }
  friend GlCallCounts operator-(const GlCallCounts& a, const GlCallCounts& b) noexcept {
    GlCallCounts out;
    for (std::size_t i = 0; i < counting::kEntryCount; ++i) out.calls[i] = a.calls[i] - b.calls[i];
    out.buffer_bytes = a.buffer_bytes - b.buffer_bytes;
    out.changed_draws = a.changed_draws - b.changed_draws;
    return out;
  }
};

[[nodiscard]] inline GlCallCounts gl_call_counts() {
  const counting::Table& t = counting::table();
  return {t.calls, t.buffer_bytes, t.changed_draws};
}

// The loader's entry points behind counting stand-ins; names the renderer
// does not use pass through as they are.
[[nodiscard]] inline Loader counting_loader(Loader inner) {
  return [inner = std::move(inner)](const char* name) -> void* {
    const std::string_view wanted(name);
    void* found = inner(name);
#define VELLUMINE_GL_STAND_IN(type, entry, required)                                       \
  if (wanted == "gl" #entry) {                                                             \
    if (found == nullptr) return nullptr;                                                  \
    counting::table().real[counting::k##entry] = found;                                    \
    return reinterpret_cast<void*>(&counting::StandIn<type, counting::k##entry>::call);    \
  }
    VELLUMINE_GL_FUNCTIONS(VELLUMINE_GL_STAND_IN)
#undef VELLUMINE_GL_STAND_IN
    return found;
  };
}

}  // namespace vellumine::renderer::opengl::testing
