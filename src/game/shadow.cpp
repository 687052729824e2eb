/*
 * Builds and moves the shadows, creatures whose body is a loose cluster of blobs. A table of
 * per-kind numbers feeds create, the speed cap, the radius and the health ratio. step_body
 * recomputes position as the mean of the blobs, and start_dash, knock and radius use that stored
 * value, so they see the body as of the last step. Both start_dash and knock only change blob
 * velocities; the next step turns them into movement.
 */
#include "game/shadow.hpp"

#include <cmath>

#include "base/number.hpp"

namespace game::shadow {
namespace {

// Indexed by the value of ShadowKind, so the rows must stay in the order of the enum.
constexpr std::array<KindInfo, kShadowKindCount> kKinds = {{
    // blobs size start  full   floor  chase  sense  roam   damage light
    {4, 6, 6, 6, 9, 70, 300, 49, 0.2f, std::nullopt},         // Remnant
    {7, 10, 50, 50, 15, 115, 450, 80.5f, 0.35f, 150},         // Lurker
    {9, 6, 24, 24, 9, 190, 520, 133, 0.4f, 180},              // Eel of Dusk
    {12, 15, 110, 110, 22.5f, 80, 400, 56, 0.6f, 500},        // Maw
    {7, 10, 10, 10, 15, 95, 450, 66.5f, 0.5f, 350},           // Hungerer
    {14, 14, 150, 150, 21, 0, 0, 0, 0, 1200},                 // Abyss Eye
}};

constexpr float kTwoPi = 6.2831855f;

}  // namespace

// A value outside the enum gets row 0 instead of reading past the table.
const KindInfo& kind_info(ShadowKind k) {
  auto i = static_cast<std::size_t>(k);
  return kKinds[i < kShadowKindCount ? i : 0];
}

// Takes one draw per blob and then one for phase, so a kind with 4 blobs uses 5. Changing the
// number or order of draws shifts each later result from the same generator.
Shadow Shadow::create(std::uint32_t id, ShadowKind kind, Point position, Rng& rng) {
  const KindInfo& info = kind_info(kind);
  const std::uint32_t n = info.blobs;
  const float s = info.blob_size;
  const float xs = kind == ShadowKind::EelOfDusk ? 2.2f : 1.0f;
  constexpr float spread = 1.2f - 0.7f;  // 0.50000006 in f32

  Shadow shadow;
  shadow.blobs.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const float a = (static_cast<float>(i) / static_cast<float>(n)) * kTwoPi;
    // Blob 0 sits in the centre and is 1.4 times as large; the others form a ring around it.
    const float g = i == 0 ? 0.0f : 1.3f * s;
    const float u = rng.next();
    const float k = i == 0 ? 1.4f : 1.0f;
    Blob blob;
    blob.position = position + Vector{xs * g * std::cos(a), g * std::sin(a)};
    blob.radius = s * (0.7f + spread * u) * k;
    shadow.blobs.push_back(blob);
  }
  shadow.phase = 10.0f * rng.next();
  shadow.position = position;
  shadow.id = id;
  shadow.health = info.start_health;
  shadow.kind = kind;
  return shadow;
}

void Shadow::step_body(float dt, Vector steer, Vector bounds) {
  age += dt;
  flash = std::fmax(flash - 3.0f * dt, 0.0f);
  strike_cooldown = std::fmax(strike_cooldown - dt, 0.0f);

  Vector sum{0, 0};
  for (const Blob& b : blobs) sum += b.position;
  const float count = blobs.empty() ? 1.0f : static_cast<float>(blobs.size());
  // Without blobs the divisor is 1 and position becomes the origin.
  position = sum / count;

  const float steer_len = geometry::length(steer);
  if (steer_len > 1.0f) heading = steer / steer_len;

  // Spacing: neighbours closer than their radii plus 4 push apart, those
  // between one and two such spans pull together. Once per call, not per dt.
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    for (std::size_t j = i + 1; j < blobs.size(); ++j) {
      const Vector d = blobs[i].position - blobs[j].position;
      const float r = geometry::length(d);
      // Skips pairs too close to give a direction; written as a negation, it also skips NaN.
      if (!(r >= 0.01f)) continue;
      const float span = r / (blobs[i].radius + blobs[j].radius + 4.0f);
      // Positive pushes apart, negative pulls: span 0.5 gives about 0.88, span 1.5 about -0.12.
      // Past 2 it is positive again but tiny.
      const float f = 3.0f * span * (1.0f - span) * (2.0f - span) * std::exp(-span * span);
      const Vector push = d * (f / r);
      blobs[i].velocity += push;
      blobs[j].velocity -= push;
    }
  }
  if (blobs.empty()) return;

  // For a Remnant steered slower than its chase speed of 70, this is 70 * 1.4 + 20 = 118.
  const float cap = std::fmax(steer_len, kind_info(kind).chase_speed) * 1.4f + 20.0f;
  const float half_w = bounds.x / 2.0f;
  const float half_h = bounds.y / 2.0f;
  const Point centre = position;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    Blob& b = blobs[i];
    Vector v = b.velocity;
    v = v + (centre - b.position) * (2.0f * dt);
    v = v + (steer - v) * (3.0f * dt);
    const float sway =
        std::sin(1.7f * static_cast<float>(i) + 2.3f * age) * 6.0f * dt;
    v = Vector{v.x + sway, v.y - sway};
    v = v - v * (0.6f * dt);
    const float speed = geometry::length(v);
    if (speed > cap) v = v * (cap / speed);
    b.velocity = v;
    b.position = b.position + v * dt;
    // Bounds of 800 by 600 allow x from -460 to 460 and y from -270 to 360.
    b.position.x = base::clamp(b.position.x, -60.0f - half_w, half_w + 60.0f);
    b.position.y = base::clamp(b.position.y, 30.0f - half_h, half_h + 60.0f);
  }
}

void Shadow::start_dash(Point target) {
  dash = Dash{target, 0.0f};
  const Vector to = target - position;
  const float len = geometry::length(to);
  // A target at the shadow's own position gives no direction, so the blobs stop.
  const Vector u = !(len >= 0.0001f) ? Vector{0, 0} : to / len;
  const Vector v = u * kDashSpeed;
  for (Blob& b : blobs) b.velocity = v;
  heading = geometry::normalized(v);
}

void Shadow::knock(Point from, float strength) {
  const Vector away = position - from;
  const float len = geometry::length(away);
  if (!(len >= 0.0001f)) return;
  const Vector push = (away / len) * strength;
  for (Blob& b : blobs) b.velocity += push;
}

float Shadow::radius() const {
  float r = 0.0f;
  for (const Blob& b : blobs) r = std::fmax(r, geometry::distance(position, b.position) + b.radius);
  return std::fmax(r, kind_info(kind).radius_floor);
}

bool Shadow::contains(Point p) const { return geometry::distance(p, position) < radius() + 8.0f; }

float Shadow::health_ratio() const {
  // A Hungerer's ratio falls as it swallows: 4 gives 0.6, and 10 or more gives 0.
  if (kind == ShadowKind::Hungerer) {
    return base::clamp(1.0f - static_cast<float>(swallowed) / 10.0f, 0.0f, 1.0f);
  }
  return base::clamp(health / kind_info(kind).full_health, 0.0f, 1.0f);
}

}  // namespace game::shadow
