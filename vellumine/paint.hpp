// How shapes are painted (`Paint`: colour, image pattern, linear, box, radial
// or conic gradient, two-colour or multi-stop), how paths are stroked
// (`StrokeSettings`) and how text is set (`TextSettings`). Plain values,
// built by drawing code for each draw.
//
//   Paint p = Paint::linear_gradient({0, 0}, {100, 0}, Color::white(), Color::black());
//   Paint q = Paint::conic_gradient_stops({50, 50}, {{0, red}, {0.5f, green}, {1, red}});
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vellumine/color.hpp"
#include "vellumine/geometry.hpp"
#include "vellumine/image.hpp"
#include "vellumine/style.hpp"

namespace vellumine::paint {

struct GradientStop {
  float offset = 0;  // position along the gradient, nominally 0..1
  Color color;       // straight alpha
};

// Total order of stops: offset, then r, g, b, a, each by the IEEE total order
// of f32 (equal only when all five are bit-identical).
[[nodiscard]] std::strong_ordering compare(const GradientStop& x, const GradientStop& y) noexcept;

// A shared, immutable stop list and an alpha multiplier. Copies share the
// list. Ordered totally: the stop lists lexicographically (a prefix first),
// then the multiplier by the total order of f32.
class MultiStopGradient {
 public:
  MultiStopGradient() = default;
  explicit MultiStopGradient(std::vector<GradientStop> stops, float alpha = 1);

  [[nodiscard]] std::span<const GradientStop> stops() const noexcept;
  [[nodiscard]] float alpha() const noexcept { return alpha_; }
  // The same stops with the multiplier times k.
  [[nodiscard]] MultiStopGradient with_alpha_scaled(float k) const;
  // The same stops with the multiplier set to alpha.
  [[nodiscard]] MultiStopGradient with_alpha(float alpha) const;
  // Users of the stop list (for tests of sharing); 0 for an empty gradient.
  [[nodiscard]] long use_count() const noexcept { return stops_.use_count(); }

  // Consecutive pairs (stop i, stop i + 1), each stop's alpha multiplied by
  // the multiplier; none for fewer than two stops.
  [[nodiscard]] std::vector<std::pair<GradientStop, GradientStop>> pairs() const;

  friend std::strong_ordering operator<=>(const MultiStopGradient& x,
                                          const MultiStopGradient& y) noexcept;
  friend bool operator==(const MultiStopGradient& x, const MultiStopGradient& y) noexcept {
    return (x <=> y) == 0;
  }

 private:
  std::shared_ptr<const std::vector<GradientStop>> stops_;
  float alpha_ = 1;
};

// Two colours (start or inner, end or outer).
struct TwoStop {
  Color start;
  Color end;
};

using GradientColors = std::variant<TwoStop, MultiStopGradient>;

// The stop rule: no stop gives black to black, one stop its colour twice, two
// stops spanning 0 to 1 their two colours; anything else a MultiStop of the
// stops as given, alpha 1.
[[nodiscard]] GradientColors colors_from_stops(std::span<const GradientStop> stops);

namespace flavor {
struct Color {
  color::Color color;
};
// Texture coordinate (s, t) of the image lands at origin + s*u + t*v.
struct Image {
  ImageId id;
  Position origin;
  Position u;  // first axis, along the rows
  Position v;  // second axis, down the columns
  color::Color tint;
};
struct LinearGradient {
  Position start;
  Position end;
  GradientColors colors;
};
struct BoxGradient {
  Rect rect;
  float radius = 0;
  float feather = 0;
  GradientColors colors;
};
struct RadialGradient {
  Position center;
  float inner_radius = 0;
  float outer_radius = 0;
  GradientColors colors;
};
struct ConicGradient {
  Position center;
  GradientColors colors;
};
}  // namespace flavor

// The paint kinds; the alternative index is the kind's fixed order.
using PaintFlavor = std::variant<flavor::Color, flavor::Image, flavor::LinearGradient,
                                 flavor::BoxGradient, flavor::RadialGradient,
                                 flavor::ConicGradient>;

// Multiplies the flavour's alpha by k: a colour's alpha, an image tint's
// alpha, both colours of a TwoStop, or a MultiStop's multiplier.
void scale_alpha(PaintFlavor& flavor, float k);

// The multi-stop gradient of a flavour, or null.
[[nodiscard]] const MultiStopGradient* multi_stop(const PaintFlavor& flavor) noexcept;

struct Paint {
  PaintFlavor flavor = flavor::Color{};
  bool anti_alias = true;

  [[nodiscard]] static Paint color(Color color);
  [[nodiscard]] static Paint with_flavor(PaintFlavor flavor);
  [[nodiscard]] static Paint linear_gradient(Position start, Position end, Color start_color,
                                             Color end_color);
  [[nodiscard]] static Paint linear_gradient_stops(Position start, Position end,
                                                   std::span<const GradientStop> stops);
  [[nodiscard]] static Paint box_gradient(Rect rect, float radius, float feather,
                                          Color inner_color, Color outer_color);
  [[nodiscard]] static Paint radial_gradient(Position center, float inner_radius,
                                             float outer_radius, Color inner_color,
                                             Color outer_color);
  [[nodiscard]] static Paint radial_gradient_stops(Position center, float inner_radius,
                                                   float outer_radius,
                                                   std::span<const GradientStop> stops);
  [[nodiscard]] static Paint conic_gradient_stops(Position center,
                                                  std::span<const GradientStop> stops);
  [[nodiscard]] static Paint conic_gradient_stops(Position center,
                                                  std::initializer_list<GradientStop> stops) {
    return conic_gradient_stops(center, std::span(stops.begin(), stops.size()));
  }
  // Image pattern with u = (w cos a, w sin a) and v = (-h sin a, h cos a).
  [[nodiscard]] static Paint image_tint(ImageId id, Position origin, Position size,
                                        float angle, Color tint);

  // Replaces the flavour by a plain colour; the anti-alias flag stays.
  void set_color(Color color);
};

struct StrokeSettings {
  std::vector<float> dash_array;  // dash and gap lengths in path units; empty: solid
  float dash_offset = 0;
  float miter_limit = 10;
  float line_width = 1;
  bool stencil_strokes = true;  // overlapping parts painted once
  LineCap line_cap_start = LineCap::Butt;
  LineCap line_cap_end = LineCap::Butt;
  LineJoin line_join = LineJoin::Miter;

  // The settings with their dash array replaced by a copy of the values.
  [[nodiscard]] static StrokeSettings with_dash(StrokeSettings settings,
                                                std::span<const float> values);
};

}  // namespace vellumine::paint

namespace vellumine::text {

// A key of a loaded font (slot index and version), handed out by the text
// context.
struct FontId {
  std::uint32_t index = 0;
  std::uint32_t version = 0;
  friend bool operator==(const FontId&, const FontId&) = default;
  friend auto operator<=>(const FontId&, const FontId&) = default;
};

// An OpenType axis tag: four ASCII letters read big-endian ("wght").
[[nodiscard]] constexpr std::uint32_t axis_tag(const char (&name)[5]) noexcept {
  return (std::uint32_t{static_cast<unsigned char>(name[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(name[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(name[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(name[3])};
}

// Up to four (tag, value) axes in the order they were added; removal moves
// the last axis into the freed place.
class FontVariations {
 public:
  static constexpr std::size_t kMaxAxes = 4;
  struct Axis {
    std::uint32_t tag = 0;
    float value = 0;
    friend bool operator==(const Axis&, const Axis&) = default;
  };

  [[nodiscard]] std::optional<float> get(std::uint32_t tag) const noexcept;
  // Replaces the axis's value or appends it. A fifth distinct axis is a
  // programming error: the program stops with
  // "FontVariations: too many axes (max 4)".
  void set(std::uint32_t tag, float value);
  // Removes the axis; an absent axis does nothing.
  void remove(std::uint32_t tag) noexcept;

  [[nodiscard]] std::span<const Axis> axes() const noexcept { return {axes_.data(), count_}; }
  // SipHash-1-3 (keys 0) over the axes sorted by tag, each as its tag and
  // value bits (4 bytes LE each): the same for the same axes in any order;
  // no axis gives 0xd1fba762150c532c.
  [[nodiscard]] std::uint64_t hash() const noexcept;

  friend bool operator==(const FontVariations& x, const FontVariations& y) noexcept;

 private:
  std::array<Axis, kMaxAxes> axes_{};
  std::uint8_t count_ = 0;
};

enum class Baseline : std::uint8_t { Top = 0, Middle = 1, Alphabetic = 2, Bottom = 3 };
enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct TextSettings {
  std::array<std::optional<FontId>, 8> fonts{};  // fallback order
  float font_size = 16;
  float letter_spacing = 0;  // added after each glyph advance
  FontVariations variations;
  Baseline baseline = Baseline::Alphabetic;
  Align align = Align::Left;

  // The first eight ids (further ids ignored) and the size; the rest default.
  [[nodiscard]] static TextSettings make(std::span<const FontId> fonts, float font_size);

  [[nodiscard]] std::optional<float> font_weight() const noexcept;
  [[nodiscard]] std::optional<float> font_slant() const noexcept;
  // "ital" >= 0.5; none without the axis.
  [[nodiscard]] std::optional<bool> font_italic() const noexcept;
  [[nodiscard]] std::optional<float> font_variation(std::uint32_t tag) const noexcept;

  void set_font_weight(float value);
  void set_font_slant(float value);
  // true sets "ital" 1 then "slnt" -12; false sets "ital" 0 then "slnt" 0.
  void set_font_italic(bool italic);
  void set_font_variation(std::uint32_t tag, float value);

  [[nodiscard]] TextSettings with_font_weight(float value) &&;
  [[nodiscard]] TextSettings with_font_slant(float value) &&;
  [[nodiscard]] TextSettings with_font_italic(bool italic) &&;
  [[nodiscard]] TextSettings with_font_variation(std::uint32_t tag, float value) &&;

  void clear_font_weight() noexcept;
  void clear_font_slant() noexcept;
  // Removes "ital", then "slnt".
  void clear_font_italic() noexcept;
  void clear_font_variation(std::uint32_t tag) noexcept;
};

}  // namespace vellumine::text

namespace vellumine {
using paint::GradientStop;
using paint::MultiStopGradient;
using paint::Paint;
using paint::PaintFlavor;
using paint::StrokeSettings;
using text::FontId;
using text::TextSettings;
}  // namespace vellumine
