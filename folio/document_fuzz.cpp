// Feeds the document reader arbitrary bytes, strict and lenient. A text that
// reads is written back; the written text must read again, and a second
// write must give the same bytes once no line ends in a carriage return.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "folio/document.hpp"
#include "folio/internal/sample_sections.hpp"

namespace {

using Doc = folio::Document<folio::internal::SampleSections>;

std::string write(const Doc& doc) {
  std::string out;
  doc.meta.serialize(out);
  doc.sections.serialize(out);
  for (const folio::UnknownSection& section : doc.unknown) section.serialize(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const bool strict : {false, true}) {
    auto doc = Doc::parse_with(text, strict);
    if (!doc) {
      (void)doc.error().message();
      (void)doc.error().debug();
      continue;
    }
    const std::string once = write(*doc);
    auto again = Doc::parse_with(once, true);
    if (!again) std::abort();
    const std::string twice = write(*again);
    if (once.find('\r') == std::string::npos && once != twice) std::abort();

    folio::imports::Loader loader;
    loader.load = [&](const std::filesystem::path&, bool) -> std::optional<std::string> {
      return std::string(text);
    };
    (void)doc->resolve_imports_with_strictness(std::nullopt, false, strict, loader);
  }
  return 0;
}
