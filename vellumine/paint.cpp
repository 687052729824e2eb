/*
 * Builds paints from flat colors, gradients and images, and holds the font variation axes behind
 * text settings. Gradient stops go through colors_from_stops, which keeps a plain pair of colors
 * where that is enough and otherwise a shared, unchanging list with an alpha of its own; scaling
 * changes that alpha, and pairs() applies it to the stops. Text settings reach weight, slant and
 * italic through one small array of tagged axes, whose equality and hash both work on the bits of
 * the values.
 */
#include "vellumine/paint.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/number.hpp"

namespace vellumine::paint {

namespace {

// Float <=> gives only a partial ordering, with NaN unordered, so the keys are compared to get a
// strong one.
std::strong_ordering compare_float(float x, float y) noexcept {
  return base::total_order_key(x) <=> base::total_order_key(y);
}

}  // namespace

std::strong_ordering compare(const GradientStop& x, const GradientStop& y) noexcept {
  for (auto [p, q] : {std::pair{x.offset, y.offset}, std::pair{x.color.r, y.color.r},
                      std::pair{x.color.g, y.color.g}, std::pair{x.color.b, y.color.b},
                      std::pair{x.color.a, y.color.a}}) {
    if (auto c = compare_float(p, q); c != 0) return c;
  }
  return std::strong_ordering::equal;
}

// The list is const behind a shared pointer, so copies of a gradient share it and no copy can
// change another's stops.
MultiStopGradient::MultiStopGradient(std::vector<GradientStop> stops, float alpha)
    : stops_(std::make_shared<const std::vector<GradientStop>>(std::move(stops))),
      alpha_(alpha) {}

// The span points into the shared list and is valid only while some gradient still holds it.
// Without a list it is empty.
std::span<const GradientStop> MultiStopGradient::stops() const noexcept {
  if (!stops_) return {};
  return {stops_->data(), stops_->size()};
}

// Multiplies into the alpha already there, so 0.5 twice gives 0.25, whereas with_alpha replaces
// it.
MultiStopGradient MultiStopGradient::with_alpha_scaled(float k) const {
  MultiStopGradient copy = *this;
  copy.alpha_ *= k;
  return copy;
}

MultiStopGradient MultiStopGradient::with_alpha(float alpha) const {
  MultiStopGradient copy = *this;
  copy.alpha_ = alpha;
  return copy;
}

// Each inner stop ends one segment and starts the next, and the gradient's alpha goes into the
// copies: at alpha 0.5, stops at 0, 0.5 and 1 give two pairs with every color's alpha halved.
std::vector<std::pair<GradientStop, GradientStop>> MultiStopGradient::pairs() const {
  std::vector<std::pair<GradientStop, GradientStop>> out;
  const auto list = stops();
  if (list.size() < 2) return out;
  out.reserve(list.size() - 1);
  for (std::size_t i = 0; i + 1 < list.size(); ++i) {
    GradientStop s0 = list[i];
    GradientStop s1 = list[i + 1];
    s0.color.a *= alpha_;
    s1.color.a *= alpha_;
    out.emplace_back(s0, s1);
  }
  return out;
}

std::strong_ordering operator<=>(const MultiStopGradient& x, const MultiStopGradient& y) noexcept {
  const auto xs = x.stops();
  const auto ys = y.stops();
  // Equal pointers mean the same list, or none on either side, so only the alphas are left to
  // compare. Otherwise a list that is the start of a longer one sorts before it.
  if (xs.data() != ys.data()) {
    const std::size_t n = std::min(xs.size(), ys.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (auto c = compare(xs[i], ys[i]); c != 0) return c;
    }
    if (auto c = xs.size() <=> ys.size(); c != 0) return c;
  }
  return compare_float(x.alpha_, y.alpha_);
}

GradientColors colors_from_stops(std::span<const GradientStop> stops) {
  if (stops.empty()) return TwoStop{Color::black(), Color::black()};
  if (stops.size() == 1) return TwoStop{stops[0].color, stops[0].color};
  // The pair of colors has no offsets, so it serves only where the stops reach both ends: 0 and 1
  // qualify, while 0.2 and 0.8 keep their list.
  if (stops.size() == 2 && stops[0].offset <= 0 && stops[1].offset >= 1) {
    return TwoStop{stops[0].color, stops[1].color};
  }
  return MultiStopGradient(std::vector<GradientStop>(stops.begin(), stops.end()), 1);
}

namespace {

void scale_colors(GradientColors& colors, float k) {
  if (auto* two = std::get_if<TwoStop>(&colors)) {
    two->start.a *= k;
    two->end.a *= k;
  } else if (auto* multi = std::get_if<MultiStopGradient>(&colors)) {
    *multi = multi->with_alpha_scaled(k);
  }
}

}  // namespace

void scale_alpha(PaintFlavor& flavor, float k) {
  std::visit(
      [k](auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, flavor::Color>) {
          f.color.a *= k;
        } else if constexpr (std::is_same_v<T, flavor::Image>) {
          f.tint.a *= k;
        } else {
          // Catches every other flavor, so a new one needs a colors member or a branch of its own.
          scale_colors(f.colors, k);
        }
      },
      flavor);
}

// Points into the given flavor, so the result must not outlive it or be used after the flavor
// changes. Null for flat colors, images and two-color gradients.
const MultiStopGradient* multi_stop(const PaintFlavor& flavor) noexcept {
  return std::visit(
      [](const auto& f) -> const MultiStopGradient* {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, flavor::Color> || std::is_same_v<T, flavor::Image>) {
          return nullptr;
        } else {
          return std::get_if<MultiStopGradient>(&f.colors);
        }
      },
      flavor);
}

Paint Paint::color(Color color) { return Paint{flavor::Color{color}, true}; }

Paint Paint::with_flavor(PaintFlavor flavor) { return Paint{std::move(flavor), true}; }

Paint Paint::linear_gradient(Position start, Position end, Color start_color, Color end_color) {
  return with_flavor(flavor::LinearGradient{start, end, TwoStop{start_color, end_color}});
}

Paint Paint::linear_gradient_stops(Position start, Position end,
                                   std::span<const GradientStop> stops) {
  return with_flavor(flavor::LinearGradient{start, end, colors_from_stops(stops)});
}

Paint Paint::box_gradient(Rect rect, float radius, float feather, Color inner_color,
                          Color outer_color) {
  return with_flavor(flavor::BoxGradient{rect, radius, feather, TwoStop{inner_color, outer_color}});
}

Paint Paint::radial_gradient(Position center, float inner_radius, float outer_radius,
                             Color inner_color, Color outer_color) {
  return with_flavor(flavor::RadialGradient{center, inner_radius, outer_radius,
                                            TwoStop{inner_color, outer_color}});
}

Paint Paint::radial_gradient_stops(Position center, float inner_radius, float outer_radius,
                                   std::span<const GradientStop> stops) {
  return with_flavor(
      flavor::RadialGradient{center, inner_radius, outer_radius, colors_from_stops(stops)});
}

Paint Paint::conic_gradient_stops(Position center, std::span<const GradientStop> stops) {
  return with_flavor(flavor::ConicGradient{center, colors_from_stops(stops)});
}

// Turns the two edges of the image by the angle in radians: size (10, 20) at a quarter turn gives
// about (0, 10) and (-20, 0).
Paint Paint::image_tint(ImageId id, Position origin, Position size, float angle, Color tint) {
  const float cs = std::cos(angle);
  const float sn = std::sin(angle);
  return with_flavor(flavor::Image{id, origin, {size.x * cs, size.x * sn},
                                   {-size.y * sn, size.y * cs}, tint});
}

// Only the flavor changes; whatever else the paint holds stays, unlike with color(), which builds
// a new paint.
void Paint::set_color(Color color) { flavor = flavor::Color{color}; }

StrokeSettings StrokeSettings::with_dash(StrokeSettings settings, std::span<const float> values) {
  settings.dash_array.assign(values.begin(), values.end());
  return settings;
}

}  // namespace vellumine::paint

namespace vellumine::text {

namespace {

// SipHash-1-3 with 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const std::uint8_t> data, std::uint64_t k0,
                        std::uint64_t k1) noexcept {
  std::uint64_t v0 = 0x736f6d6570736575ull ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dull ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ull ^ k0;
  std::uint64_t v3 = 0x7465646279746573ull ^ k1;
  const auto round = [&] {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  };
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t{data[i + b]} << (8 * b);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The final word carries the length's low byte on top and up to 7 left-over bytes below, so it
  // is mixed in even when nothing is left over.
  std::uint64_t last = std::uint64_t{n & 0xff} << 56;
  for (int b = 0; i + b < n; ++b) last |= std::uint64_t{data[i + b]} << (8 * b);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

constexpr std::uint32_t kWeight = axis_tag("wght");
constexpr std::uint32_t kSlant = axis_tag("slnt");
constexpr std::uint32_t kItalic = axis_tag("ital");

}  // namespace

std::optional<float> FontVariations::get(std::uint32_t tag) const noexcept {
  for (const Axis& axis : axes()) {
    if (axis.tag == tag) return axis.value;
  }
  return std::nullopt;
}

void FontVariations::set(std::uint32_t tag, float value) {
  for (std::size_t i = 0; i < count_; ++i) {
    if (axes_[i].tag == tag) {
      axes_[i].value = value;
      return;
    }
  }
  // Tested only after the search, so an axis already present can still be changed when all places
  // are taken.
  if (count_ == kMaxAxes) {
    // Callers stay within four axes; a fifth is a bug, never truncated.
    fmt::print(stderr, "FontVariations: too many axes (max {})\n", kMaxAxes);
    std::abort();
  }
  axes_[count_++] = Axis{tag, value};
}

void FontVariations::remove(std::uint32_t tag) noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    if (axes_[i].tag == tag) {
      // The last axis fills the gap, which changes the order: removing the first of A, B, C leaves
      // C, B.
      axes_[i] = axes_[count_ - 1];
      axes_[count_ - 1] = Axis{};
      --count_;
      return;
    }
  }
}

// Sorting a copy by tag makes the hash independent of the order in which the axes were set or
// removed.
std::uint64_t FontVariations::hash() const noexcept {
  // At most four axes: an insertion sort by tag.
  std::array<Axis, kMaxAxes> sorted = axes_;
  const std::size_t n = std::min<std::size_t>(count_, kMaxAxes);
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = i; j > 0 && sorted[j].tag < sorted[j - 1].tag; --j) {
      std::swap(sorted[j], sorted[j - 1]);
    }
  }
  std::array<std::uint8_t, 8 * kMaxAxes> bytes{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t value = std::bit_cast<std::uint32_t>(sorted[i].value);
    for (int b = 0; b < 4; ++b) {
      bytes[8 * i + b] = static_cast<std::uint8_t>(sorted[i].tag >> (8 * b));
      bytes[8 * i + 4 + b] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  return siphash13(std::span(bytes.data(), 8 * n), 0, 0);
}

// Axes are compared in stored order, so the same axes set in another order are unequal though they
// hash alike. Comparing bits, as the hash does, makes 0.0 and -0.0 differ and a NaN equal to
// itself.
bool operator==(const FontVariations& x, const FontVariations& y) noexcept {
  if (x.count_ != y.count_) return false;
  for (std::size_t i = 0; i < x.count_; ++i) {
    if (x.axes_[i].tag != y.axes_[i].tag ||
        std::bit_cast<std::uint32_t>(x.axes_[i].value) !=
            std::bit_cast<std::uint32_t>(y.axes_[i].value)) {
      return false;
    }
  }
  return true;
}

TextSettings TextSettings::make(std::span<const FontId> fonts, float font_size) {
  TextSettings settings;
  // Fonts beyond the array's size are dropped, and places without a font keep their default.
  for (std::size_t i = 0; i < fonts.size() && i < settings.fonts.size(); ++i) {
    settings.fonts[i] = fonts[i];
  }
  settings.font_size = font_size;
  return settings;
}

std::optional<float> TextSettings::font_weight() const noexcept { return variations.get(kWeight); }
std::optional<float> TextSettings::font_slant() const noexcept { return variations.get(kSlant); }
std::optional<bool> TextSettings::font_italic() const noexcept {
  const auto value = variations.get(kItalic);
  if (!value) return std::nullopt;
  return *value >= 0.5f;
}
std::optional<float> TextSettings::font_variation(std::uint32_t tag) const noexcept {
  return variations.get(tag);
}

void TextSettings::set_font_weight(float value) { variations.set(kWeight, value); }
void TextSettings::set_font_slant(float value) { variations.set(kSlant, value); }
// Writes two axes, replacing a slant set earlier, so a different slant must be set afterwards.
// False writes zeros rather than removing the axes, so font_italic then gives false, not nullopt.
void TextSettings::set_font_italic(bool italic) {
  variations.set(kItalic, italic ? 1.0f : 0.0f);
  variations.set(kSlant, italic ? -12.0f : 0.0f);
}
void TextSettings::set_font_variation(std::uint32_t tag, float value) {
  variations.set(tag, value);
}

// Callable only on a temporary or a moved object, which it changes and moves out, so calls can be
// chained on the result of make.
TextSettings TextSettings::with_font_weight(float value) && {
  set_font_weight(value);
  return std::move(*this);
}
TextSettings TextSettings::with_font_slant(float value) && {
  set_font_slant(value);
  return std::move(*this);
}
TextSettings TextSettings::with_font_italic(bool italic) && {
  set_font_italic(italic);
  return std::move(*this);
}
TextSettings TextSettings::with_font_variation(std::uint32_t tag, float value) && {
  set_font_variation(tag, value);
  return std::move(*this);
}

void TextSettings::clear_font_weight() noexcept { variations.remove(kWeight); }
void TextSettings::clear_font_slant() noexcept { variations.remove(kSlant); }
// Removes the slant as well, even one set through set_font_slant, since set_font_italic writes
// both.
void TextSettings::clear_font_italic() noexcept {
  variations.remove(kItalic);
  variations.remove(kSlant);
}
void TextSettings::clear_font_variation(std::uint32_t tag) noexcept { variations.remove(tag); }

}  // namespace vellumine::text
