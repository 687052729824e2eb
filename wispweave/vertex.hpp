// Vertex strips: figures as textured 3D triangle lists for a renderer that
// draws them directly, appended to a caller's list three vertices (one
// triangle) or six (one quad as two triangles) at a time. Three emitters:
// an arc's dashes as straight quads on a plane, a rune circle (a ring band
// and a circle of rune tiles) and a blade trail (a bounded, time-stamped
// history of blade samples that becomes a strip).
//
// Texture coordinates: `tex[0]` runs along a strip (in turns for arcs and
// rings, in rune numbers for rune tiles, in age for trails) and `tex[1]`
// across it, 0 at the inner edge (or blade base) and 1 at the outer (tip).
// The tint is the caller's four bytes, copied into every vertex of a call.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "wispweave/point.hpp"
#include "wispweave/space.hpp"

namespace wispweave::arc {
struct Arc;
}  // namespace wispweave::arc

namespace wispweave::vertex {

using Tint = std::array<std::uint8_t, 4>;

struct Vertex {
  std::array<float, 2> tex;
  Vec3 pos;
  Tint tint;
  friend bool operator==(const Vertex&, const Vertex&) = default;
};
static_assert(sizeof(Vertex) == 24, "six 4-byte fields");

// Where an arc strip lies and how its texture runs.
struct ArcStrip {
  space::Plane plane;             // the arc's figure units on the plane map
  std::pair<float, float> range;  // angle range (r0, r1) of the whole strip, radians
  float inner = 1;                // radius scale of the inner edge
  float outer = 1;                // radius scale of the outer edge
  std::uint32_t total = 1;        // dashes of the whole strip (several arcs may share it)
};

// One quad per dash of the arc (`arc::Arc::centre_lines`, its bound
// included), from the dash's first to its last point between the inner and
// outer scales: six vertices per dash, the texture running from
// lerp(r0, r1, k / total) / 2 pi to lerp(r0, r1, (k + 1) / total) / 2 pi for
// the running dash index k, which `counter` keeps between calls. Arcs that
// draw no dashes append nothing and leave the counter.
void emit_arc_strip(std::vector<Vertex>& out, const arc::Arc& arc, const ArcStrip& strip,
                    std::uint32_t& counter, Tint tint);

// A rune circle on a plane: a ring band of `segments` quads and `runes`
// tiles turning at `spin` radians a second. Its radii come from two pairs of
// values (outer, inner) mapped by the emitter's scale k and base c: the
// band's to c - e k, the tiles' to max(0, c - e k). Each tile spans 60 % of
// its share of the circle.
struct RuneCircle {
  std::pair<float, float> band;   // (outer, inner) values of the ring band
  std::pair<float, float> tiles;  // (outer, inner) values of the rune tiles
  std::uint32_t segments = 48;
  std::uint32_t runes = 8;
  float spin = 0;

  // Six vertices per band segment, then six per tile (tex[0] = rune index
  // + 0 or 1); bands or tiles whose outer radius is not above the inner add
  // nothing.
  void emit(std::vector<Vertex>& out, const space::Plane& plane, float scale, float base,
            Tint tint) const;
};

// One recorded blade sample: its time, the blade's base and its tip.
struct BladeSample {
  float time = 0;
  Vec3 base;
  Vec3 tip;
};
static_assert(sizeof(BladeSample) == 28, "seven 4-byte values");

// A blade trail: samples appended at the back, dropped from the front. A
// sample is live while now - time <= life.
struct Trail {
  static constexpr std::size_t kMaxSamples = 1024;

  std::deque<BladeSample> samples;
  float life = 0.25f;

  // Appends the sample and, taking its time as now, drops the samples no
  // longer live and the oldest beyond kMaxSamples.
  void record(const BladeSample& sample);
  // One quad per pair of neighbouring live samples (base to tip, tex[0] the
  // age now - time over life): six vertices each; fewer than two live
  // samples give none.
  void strip(std::vector<Vertex>& out, float now, Tint tint) const;
};

}  // namespace wispweave::vertex
