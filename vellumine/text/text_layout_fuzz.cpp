// Fuzz entry: arbitrary bytes laid out and drawn as text. The first byte
// picks the alignment, baseline, size and an optional wrap width; the rest
// is the text. Shaping twice must give the same glyphs (the second from the
// caches), and drawing must never fail for a text that shaped.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vellumine/testing/recording_renderer.hpp"
#include "vellumine/text/canvas_text.hpp"
#include "vellumine/text/embedded_fonts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vellumine;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  auto canvas = Canvas::make(std::make_unique<testing::RecordingRenderer>());
  canvas->set_size(640, 360, 1);
  TextSettings settings;
  settings.fonts[0] = *canvas->add_font_mem(text::embedded::rubik_regular());
  settings.fonts[1] = *canvas->add_font_mem(text::embedded::rubik_extra_bold());
  settings.align = static_cast<text::Align>(mode % 3);
  settings.baseline = static_cast<text::Baseline>((mode >> 2) % 4);
  settings.font_size = (mode & 0x10) != 0 ? 120 : 14;
  const std::optional<float> wrap =
      (mode & 0x20) != 0 ? std::optional<float>(static_cast<float>(mode & 0x0f) * 7) : std::nullopt;

  text::TextContextImpl& context = canvas->text().context().impl();
  auto first = text::textlayout::shape(10, 20, context, settings, text, wrap);
  auto second = text::textlayout::shape(10, 20, context, settings, text, wrap);
  if (first.has_value() != second.has_value()) std::abort();
  if (first) {
    if (first->glyphs.size() != second->glyphs.size()) std::abort();
    if (first->final_byte_index > text.size()) std::abort();
    auto drawn = canvas->fill_text(10, 20, text, Paint::color(Color::white()), settings);
    if (!drawn) std::abort();
    if (canvas->render_target() != RenderTarget::screen()) std::abort();
  }
  canvas->flush();
  return 0;
}
