/*
 * Turns gradient stops into a row of texels and keeps the uploaded images for as long as
 * consecutive frames ask for them. The store works with two maps: a lookup moves an entry from the
 * previous frame's map into the current one, and the frame end deletes the images left behind and
 * makes the current map the previous one. A gradient is therefore in at most one map at a time.
 * Ending the frame twice with no lookup between drops every image the store holds.
 */
#include "vellumine/gradient_store.hpp"

#include <algorithm>
#include <array>

#include "base/number.hpp"
#include "vellumine/renderer.hpp"

namespace vellumine::gradient_store {

namespace {

// Clamped to 0..255 and truncated toward zero (NaN gives 0).
std::uint8_t channel(float x) noexcept { return base::saturating_cast<std::uint8_t>(x); }

// The texel index of an offset: offset * 256 truncated, never below 0.
std::size_t texel_index(float offset) noexcept {
  // Offset 0.25 gives 64; offset 1 gives 256, one past the last texel, which serves as an
  // exclusive end.
  const auto n = base::saturating_cast<std::int64_t>(offset * 256.0f);
  return static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, kGradientTexels));
}

struct Rgba {
  float r, g, b, a;  // straight colour, alpha already times the multiplier
};

// Premultiplies here, after blending, so the spans interpolate straight colours. The index i must
// be below kGradientTexels.
void write(std::array<std::uint8_t, 4 * kGradientTexels>& texels, std::size_t i, Rgba c) noexcept {
  texels[4 * i + 0] = channel(c.r * c.a * 255.0f);
  texels[4 * i + 1] = channel(c.g * c.a * 255.0f);
  texels[4 * i + 2] = channel(c.b * c.a * 255.0f);
  texels[4 * i + 3] = channel(c.a * 255.0f);
}

}  // namespace

std::vector<std::uint8_t> linear_gradient_stops(const MultiStopGradient& gradient) {
  std::array<std::uint8_t, 4 * kGradientTexels> texels{};
  const auto stops = gradient.stops();
  const float alpha = gradient.alpha();

  // An empty list acts as a black stop at offset 2, which the clamp to 1 below turns into a fill
  // of all 256 texels.
  const GradientStop first = stops.empty() ? GradientStop{2, Color::black()} : stops[0];
  if (first.offset > 0) {
    const Rgba c{first.color.r, first.color.g, first.color.b, first.color.a * alpha};
    const std::size_t end = texel_index(std::fmin(first.offset, 1.0f));
    for (std::size_t i = 0; i < end; ++i) write(texels, i, c);
  }

  for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
    const GradientStop& s0 = stops[s];
    const GradientStop& s1 = stops[s + 1];
    const float o0 = s0.offset;
    const float o1 = s1.offset;
    if (o0 > 1) break;
    const Rgba c0{s0.color.r, s0.color.g, s0.color.b, s0.color.a * alpha};
    const Rgba c1{s1.color.r, s1.color.g, s1.color.b, s1.color.a * alpha};
    // A span that runs past the right edge is not blended: its first colour fills the rest of the
    // row.
    if (o0 < 1 && o1 > 1) {
      for (std::size_t i = texel_index(std::fmax(o0, 0.0f)); i < kGradientTexels; ++i) {
        write(texels, i, c0);
      }
      continue;
    }
    const float a = base::clamp(o0, 0.0f, 1.0f);
    const float b = base::clamp(o1, 0.0f, 1.0f);
    const std::size_t start = texel_index(a);
    const std::size_t end = texel_index(b);
    // Unsorted pairs and spans shorter than a texel write nothing; this also keeps k above 0 for
    // the division. Two stops at one offset thus make a hard edge.
    if (!(a <= b) || start >= end) continue;
    const auto k = static_cast<float>(end - start);
    // The divisor is the texel count, so the last texel stops one step short of c1: red to blue
    // ends with blue at 255/256 * 255, stored as 254.
    const Rgba step{(c1.r - c0.r) / k, (c1.g - c0.g) / k, (c1.b - c0.b) / k, (c1.a - c0.a) / k};
    Rgba c = c0;
    for (std::size_t i = start; i < end; ++i) {
      write(texels, i, c);
      c.r += step.r;
      c.g += step.g;
      c.b += step.b;
      c.a += step.a;
    }
  }
  return std::vector<std::uint8_t>(texels.begin(), texels.end());
}

ImageInfo gradient_image_info() noexcept {
  return ImageInfo{kGradientTexels, 1, ImageFlags::RepeatY, PixelFormat::Rgba8};
}

std::expected<ImageId, Error> GradientStore::lookup_or_add(const MultiStopGradient& painted,
                                                           ImageStore& images,
                                                           renderer::Renderer& renderer) {
  // Copies share the stop list: the key costs no allocation.
  const MultiStopGradient gradient = painted.with_alpha(1);
  // Taking the node out of the old map is what saves its image from deletion at the frame end.
  if (auto node = prev_frame_.extract(gradient)) {
    const ImageId id = node.mapped();
    this_frame_.insert(std::move(node));
    return id;
  }
  if (auto it = this_frame_.find(gradient); it != this_frame_.end()) return it->second;

  auto id = images.alloc(renderer, gradient_image_info());
  if (!id) return std::unexpected(id.error());
  const std::vector<std::uint8_t> texels = linear_gradient_stops(gradient);
  if (!images.contains(*id)) return std::unexpected(Error(ErrorKind::ImageIdNotFound));
  const ImageSource source{PixelFormat::Rgba8, kGradientTexels, 1, kGradientTexels, texels};
  if (auto updated = images.update(renderer, *id, source, 0, 0); !updated) {
    // A failed upload would otherwise leave one image behind per attempt.
    images.remove(renderer, *id);
    return std::unexpected(updated.error());
  }
  // Recorded after the upload has succeeded, so a failed gradient is tried afresh at the next
  // lookup.
  this_frame_.emplace(gradient, *id);
  return *id;
}

void GradientStore::release_old_gradients(ImageStore& images, renderer::Renderer& renderer) {
  std::map<MultiStopGradient, ImageId> old = std::move(prev_frame_);
  prev_frame_.clear();
  for (const auto& [gradient, id] : old) {
    // The image may have been removed from the store by other means in the meantime.
    if (images.contains(id)) images.remove(renderer, id);
  }
  prev_frame_ = std::move(this_frame_);
  // A moved-from map has unspecified contents; clearing it makes the next frame start empty.
  this_frame_.clear();
}

}  // namespace vellumine::gradient_store
