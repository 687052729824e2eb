// What the GPU renderer keeps between the pieces of a frame: its images (a
// canvas image's texture and description), the stencil textures made for
// image targets, and the counters that show how often GPU objects are made
// and state calls issued.
#pragma once

#include <cstdint>
#include <map>

#include "gpu/gpu.hpp"
#include "vellumine/image.hpp"

namespace vellumine::renderer::gpu {

// One canvas image: its description and its texture (rgba8unorm for RGB and
// RGBA images, r8unorm for gray ones; one mip level).
struct Image {
  ImageInfo info;
  ::gpu::Texture texture;
};

// The renderer's images by their `RendererImage` handle.
using ImageTable = std::map<std::uint64_t, Image>;

// The stencil texture of an image target, kept while the image lives.
struct ImageStencil {
  ::gpu::Texture texture;  // the image's texture (keeps the key alive)
  ::gpu::Texture stencil;  // "Stencil buffer" of the image's size
};
// Keyed by texture identity (the texture's shared state).
using ImageStencils = std::map<const void*, ImageStencil>;

// Counts since the renderer was made. GPU objects made, and state calls
// issued on render passes; they show the caching at work.
struct Counters {
  std::uint64_t frames = 0;                    // frames with commands
  std::uint64_t pipelines_created = 0;
  std::uint64_t pipelines_evicted = 0;
  std::uint64_t uniform_buffers_created = 0;   // "Fragment Uniform Buffer"
  std::uint64_t uniform_uploads = 0;           // queue writes of uniform chunks
  std::uint64_t bind_groups_created = 0;       // group 1 (parameters) bind groups
  std::uint64_t texture_bind_groups_created = 0;  // group 2 (image and glyph)
  std::uint64_t viewport_buffers_created = 0;  // with their group 0 bind group
  std::uint64_t vertex_buffers_created = 0;    // "Main Vertex Buffer"
  std::uint64_t index_buffers_created = 0;     // "Main Index Buffer"
  std::uint64_t stencil_textures_created = 0;  // screen and image stencils
  std::uint64_t passes = 0;                    // render passes begun
  std::uint64_t pipeline_sets = 0;
  std::uint64_t bind_group_sets = 0;           // group 1 only
  std::uint64_t texture_bind_group_sets = 0;   // group 2
  std::uint64_t stencil_reference_sets = 0;
  std::uint64_t draws = 0;       // vertex ranges drawn
  std::uint64_t draw_calls = 0;  // indexed draws issued, neighbours joined
};

}  // namespace vellumine::renderer::gpu
