// GL shader and program objects, and `MainProgram`: one linked variant of
// the canvas program with its uniform locations. Each wrapper deletes its GL
// object when destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "vellumine/error.hpp"
#include "vellumine/renderer/opengl/context.hpp"
#include "vellumine/renderer/params.hpp"

namespace vellumine::renderer::opengl::program {

enum class ShaderKind : std::uint8_t { Vertex, Fragment };

class Shader {
 public:
  // Compiles the source. ShaderCompileError "Vertex stage: <log>" or
  // "Fragment stage: <log>" (the log also goes to standard error);
  // GeneralError when no shader object can be made.
  [[nodiscard]] static std::expected<Shader, Error> make(std::shared_ptr<Context> context,
                                                         std::string_view source,
                                                         ShaderKind kind);
  Shader(Shader&& other) noexcept;
  Shader& operator=(Shader&& other) noexcept;
  ~Shader();
  [[nodiscard]] std::uint32_t id() const noexcept { return id_; }

 private:
  Shader(std::shared_ptr<Context> context, std::uint32_t id)
      : context_(std::move(context)), id_(id) {}
  std::shared_ptr<Context> context_;
  std::uint32_t id_ = 0;
};

class Program {
 public:
  // An empty program object; GeneralError when none can be made.
  [[nodiscard]] static std::expected<Program, Error> make(std::shared_ptr<Context> context);
  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;
  ~Program();
  [[nodiscard]] std::uint32_t id() const noexcept { return id_; }

 private:
  Program(std::shared_ptr<Context> context, std::uint32_t id)
      : context_(std::move(context)), id_(id) {}
  std::shared_ptr<Context> context_;
  std::uint32_t id_ = 0;
};

// One program of the renderer's: its shader type, whether it masks with the
// glyph texture (and whether it finds the glyph texel from the pixel,
// `Params::glyph_texels_from_pixel`, or at the interpolated coordinate) and
// whether it clips to a scissor (an unclipped one leaves the mask out, for
// draws without a scissor, whose mask is exactly 1 at every pixel).
struct Variant {
  ShaderType type = ShaderType::FillGradient;
  bool with_glyph_texture = false;
  bool clipped = true;
  bool glyph_texels_from_pixel = false;  // meaningful with a glyph texture
  bool gradient_at_pixel = false;  // `Params::gradient_at_pixel`, for a gradient type alone
};

// Whether the variants of the type take their paint (transform, colours
// and gradient box) from the vertex-stage uniform "paint" through varyings
// rather than from "frag": every paint type, so that draws differing only
// in paint leave the fragment stage's uniforms alone. Stencil, blur and
// texture-copy draws read "frag" alone.
[[nodiscard]] bool paints_through_vertex(ShaderType type) noexcept;

// The vertex-stage "paint" block: floats 12 to 31 and 36 to 39 of the
// uniform array (paint transform, inner and outer colour, gradient box).
using Paint = std::array<float, 24>;

// The vertex and fragment sources of one variant, exactly as compiled.
struct Sources {
  std::string vertex;
  std::string fragment;
};
[[nodiscard]] Sources sources(bool antialias, const Variant& variant);

class MainProgram {
 public:
  // Compiles and links one variant. ShaderCompileError, ShaderLinkError
  // (the driver's log, also on standard error), GeneralError "missing
  // viewSize uniform" or the platform's message; nothing is left behind.
  [[nodiscard]] static std::expected<MainProgram, Error> make(std::shared_ptr<Context> context,
                                                              bool antialias,
                                                              const Variant& variant);

  // Makes the program current / makes program 0 current.
  void bind() const;
  void unbind() const;
  // Sets "tex" / "glyphtex" to a texture unit; nothing without a location.
  void set_tex(int unit) const;
  void set_glyphtex(int unit) const;
  // Uploads floats to "frag" as size / 4 vec4 values; a full block equal,
  // bit for bit, to the last one uploaded is not sent again (on a software
  // rasteriser every uniform change costs a new copy of the draw state).
  void set_config(std::span<const float> values) const;
  // Sets "paint" unless it holds that block, bit for bit; nothing in a
  // variant that does not read it.
  void set_paint(const Paint& paint) const;
  // Sets "viewSize", unless the program has that view already.
  void set_view(float width, float height) const;

  [[nodiscard]] std::uint32_t id() const noexcept { return program_.id(); }

 private:
  MainProgram(std::shared_ptr<Context> context, Program program, int view,
              std::optional<int> tex, std::optional<int> glyphtex, std::optional<int> frag,
              std::optional<int> paint)
      : context_(std::move(context)),
        program_(std::move(program)),
        view_location_(view),
        tex_location_(tex),
        glyphtex_location_(glyphtex),
        frag_location_(frag),
        paint_location_(paint) {}

  std::shared_ptr<Context> context_;
  Program program_;
  int view_location_ = -1;
  std::optional<int> tex_location_;
  std::optional<int> glyphtex_location_;
  std::optional<int> frag_location_;
  std::optional<int> paint_location_;
  // What the program's uniforms hold, once set through this object.
  mutable std::optional<std::array<float, 56>> config_;
  mutable std::optional<std::array<float, 2>> view_;
  mutable std::optional<Paint> paint_;
};

}  // namespace vellumine::renderer::opengl::program
