/*
 * Reads the text of an achievement list into definitions and, on request, checks the layer files
 * they name. Bytes pass a UTF-8 test, then the text is cut into lines, each line into parts at
 * `|`, and each part goes to its own reader. The first failure ends the reading and travels up as
 * a value: an id or layer error is wrapped in a list error that adds the line, and that in a site
 * error. Helpers pass views into the caller's text; copies are made only for results and errors.
 */
#include "orvale/achievement/list.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::achievement::list {
namespace {

using encoding::quoted_text;

// Uppercase is refused, not folded, so two ids cannot differ by case alone.
bool is_id_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Neither `,` nor `|` is in the set, so a path cannot contain the list's own separators. Dots and
// slashes are let through here, which is why LayerPath::from_str still has to look at each
// component.
bool is_path_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '/';
}

// A plain range test that does not depend on the locale; bytes outside A to Z, those of multi-byte
// characters included, come back unchanged.
char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  // Equal lengths are what makes indexing b with a's positions valid below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Below 0x20, or 0x7F to 0x9F. Bytes that are not well-formed UTF-8 are
// ordinary characters here (a list text is UTF-8 already).
bool has_control(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = base::decode_utf8(text, pos);
    if (!decoded) {
      ++pos;
      continue;
    }
    const char32_t c = decoded->code_point;
    // Tested on code points, not bytes: 0x80 to 0x9F also occur inside ordinary characters. U+00C9
    // is stored as C3 89, and a byte test would take its 89 for a control.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    pos += decoded->length;
  }
  return false;
}

// The pieces of text between every separator (n separators give n + 1
// pieces, empty ones included).
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    // After a trailing separator start equals the text's size; find then gives npos and substr an
    // empty last piece. So "a," yields "a" and "", and an empty text yields one empty piece.
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Sets only the kind and the line. Callers add what the kind's message also needs, such as
// id_error, layer_error or id.
ListError at_line(ListError::Kind kind, std::size_t line) {
  ListError e;
  e.kind = kind;
  e.line = line;
  return e;
}

// The layers part: every piece read before the pieces are counted.
std::expected<std::vector<LayerPath>, ListError> read_layers(std::string_view part,
                                                             std::size_t line) {
  std::vector<LayerPath> layers;
  // Without this an empty part would split into one empty piece, and an achievement without layers
  // would be refused for an empty path.
  if (part.empty()) return layers;
  for (const std::string_view piece : split_at(part, ',')) {
    // Trimming allows "a.png, b.png". A trailing comma still leaves an empty piece, which is a
    // Layer error.
    auto path = LayerPath::from_str(base::trim(piece));
    if (!path) {
      ListError e = at_line(ListError::Kind::Layer, line);
      e.layer_error = std::move(path.error());
      return std::unexpected(std::move(e));
    }
    layers.push_back(std::move(*path));
  }
  // Counted last, so a list of nine paths with a bad one among them reports the bad path, not the
  // number.
  if (layers.size() > kMaxLayers) return std::unexpected(at_line(ListError::Kind::Layers, line));
  return layers;
}

// The flags part: empty, `hidden`, or `hidden` and `: hint`.
std::expected<Visibility, ListError> read_visibility(std::string_view part, std::size_t line) {
  if (part.empty()) return Visibility{};
  constexpr std::string_view kHidden = "hidden";
  if (!part.starts_with(kHidden)) return std::unexpected(at_line(ListError::Kind::Flags, line));
  const std::string_view rest = base::trim(part.substr(kHidden.size()));
  Visibility hidden{Visibility::Kind::Hidden, std::nullopt};
  if (rest.empty()) return hidden;
  // Also catches words that merely begin with the keyword: "hiddenx" leaves "x" here and is a
  // Flags error.
  if (rest.front() != ':') return std::unexpected(at_line(ListError::Kind::Flags, line));
  const std::string_view hint = base::trim(rest.substr(1));
  if (hint.size() > kMaxHintBytes || has_control(hint))
    return std::unexpected(at_line(ListError::Kind::Hint, line));
  // "hidden:" with nothing after it is accepted as plain hidden, so a hint that is present is
  // never empty.
  if (!hint.empty()) hidden.hint = std::string(hint);
  return hidden;
}

// One trimmed, non-comment line read into a definition.
std::expected<Definition, ListError> read_definition(std::string_view text, std::size_t line) {
  std::vector<std::string_view> parts = split_at(text, '|');
  // Layers and flags may be left off, hence three to five parts. There is no escape for `|`: one
  // inside a title or hint counts as a separator and shifts or adds parts.
  if (parts.size() < 3 || parts.size() > 5)
    return std::unexpected(at_line(ListError::Kind::Shape, line));
  for (std::string_view& part : parts) part = base::trim(part);

  auto id = AchievementId::make(parts[0]);
  if (!id) {
    ListError e = at_line(ListError::Kind::Id, line);
    e.id_error = std::move(id.error());
    return std::unexpected(std::move(e));
  }
  const std::string_view title = parts[1];
  if (title.empty() || title.size() > kMaxTitleBytes || has_control(title))
    return std::unexpected(at_line(ListError::Kind::Title, line));
  const std::string_view description = parts[2];
  // The limit counts bytes, not characters. An empty description passes: "a-1 | First |" splits
  // into three parts, the last one empty.
  if (description.size() > kMaxDescriptionBytes)
    return std::unexpected(at_line(ListError::Kind::Description, line));
  // A part that was left off is read as an empty one, giving no layers here and the default
  // visibility below.
  auto layers = read_layers(parts.size() > 3 ? parts[3] : std::string_view(), line);
  if (!layers) return std::unexpected(std::move(layers.error()));
  auto visibility = read_visibility(parts.size() > 4 ? parts[4] : std::string_view(), line);
  if (!visibility) return std::unexpected(std::move(visibility.error()));
  return Definition{std::move(*id), std::string(title), std::string(description),
                    std::move(*layers), std::move(*visibility)};
}

}  // namespace

std::string IdError::message() const {
  return fmt::format("{} is not an achievement id of 1 to 64 lowercase letters, digits and dashes",
                     quoted_text(text));
}

std::expected<AchievementId, IdError> AchievementId::make(std::string_view text) {
  // The empty text has to be refused here, since the loop below would run zero times and leave ok
  // true.
  bool ok = !text.empty() && text.size() <= kMaxIdBytes;
  for (std::size_t i = 0; ok && i < text.size(); ++i) ok = is_id_byte(text[i]);
  if (!ok) return std::unexpected(IdError{IdError::Kind::NotAnId, std::string(text)});
  return AchievementId(std::string(text));
}

std::string LayerError::message() const {
  switch (kind) {
    case Kind::Empty:
      return "a layer path is empty";
    case Kind::TooLong:
      return fmt::format("the layer path {} has more than 128 bytes", quoted_text(text));
    case Kind::NotPlain:
      return fmt::format(
          "the layer path {} must be a plain relative path of letters, digits, `-`, `_`, `.` "
          "and `/`, with no empty, `.` or `..` component",
          quoted_text(text));
    case Kind::NotImage:
      return fmt::format("the layer {} is not a PNG, WebP or SVG image", quoted_text(text));
  }
  // Reached when kind matches no case above; without it the function would end without returning a
  // string.
  return "unknown layer error";
}

std::expected<LayerPath, LayerError> LayerPath::from_str(std::string_view text) {
  const auto fail = [&](LayerError::Kind kind) {
    return std::unexpected(LayerError{kind, std::string(text)});
  };
  if (text.empty()) return std::unexpected(LayerError{LayerError::Kind::Empty, {}});
  if (text.size() > kMaxLayerPathBytes) return fail(LayerError::Kind::TooLong);
  for (const char c : text)
    if (!is_path_byte(c)) return fail(LayerError::Kind::NotPlain);
  // An empty component covers a leading, doubled or trailing slash, so absolute paths fail here.
  // Only whole components are compared: "a..b.png" passes, "a/../b.png" does not.
  for (const std::string_view component : split_at(text, '/'))
    if (component.empty() || component == "." || component == "..")
      return fail(LayerError::Kind::NotPlain);
  // The last dot of the whole path is taken, not of the last component. "dir.png/file" gives the
  // extension "png/file", which matches none of the three. Only the name is judged; the file is
  // not opened.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return fail(LayerError::Kind::NotImage);
  const std::string_view extension = text.substr(dot + 1);
  if (!equals_ignoring_ascii_case(extension, "png") &&
      !equals_ignoring_ascii_case(extension, "svg") &&
      !equals_ignoring_ascii_case(extension, "webp"))
    return fail(LayerError::Kind::NotImage);
  return LayerPath(std::string(text));
}

// The limits are written out in these texts while the checks use the constants, so the two have to
// be changed together. Size is the one kind here whose message names no line, as it concerns the
// whole text.
std::string ListError::message() const {
  switch (kind) {
    case Kind::Shape:
      return fmt::format("line {} does not read `id | title | description | layers | flags`", line);
    case Kind::Id:
      return fmt::format("line {}: {}", line, id_error.message());
    case Kind::Title:
      return fmt::format("line {}: a title is 1 to 80 bytes without control characters", line);
    case Kind::Description:
      return fmt::format("line {}: a description has at most 200 bytes", line);
    case Kind::Layer:
      return fmt::format("line {}: {}", line, layer_error.message());
    case Kind::Layers:
      return fmt::format("line {}: an achievement has at most 8 layers", line);
    case Kind::Flags:
      return fmt::format("line {}: flags are empty, `hidden` or `hidden: <hint>`", line);
    case Kind::Hint:
      return fmt::format("line {}: a hint is at most 200 bytes without control characters", line);
    case Kind::Duplicate:
      return fmt::format("line {}: the achievement {} is listed twice", line, quoted_text(id));
    case Kind::Count:
      return fmt::format("line {}: a game lists at most 256 achievements", line);
    case Kind::Size:
      return fmt::format("the list has {} bytes, at most 65536 are allowed", size);
  }
  return "unknown list error";
}

std::string FilesError::message() const {
  switch (kind) {
    case Kind::Missing:
      return fmt::format("the achievement {} names the layer {}, which the game does not contain",
                         quoted_text(id), quoted_text(path));
    case Kind::TooLarge:
      return fmt::format(
          "the layer {} of the achievement {} has {} bytes, at most 65536 are "
          "allowed",
          quoted_text(path), quoted_text(id), size);
  }
  return "unknown files error";
}

std::string SiteListError::message() const {
  switch (kind) {
    case Kind::Utf8:
      return "achievements.txt is not UTF-8 text";
    case Kind::List:
      return "achievements.txt: " + list.message();
    case Kind::Files:
      return "achievements.txt: " + files.message();
  }
  return "unknown achievements.txt error";
}

std::expected<AchievementList, ListError> AchievementList::parse(std::string_view text) {
  // Tested before the text is split, so the work below is bounded by the limit.
  if (text.size() > kMaxListBytes) {
    ListError e;
    e.kind = ListError::Kind::Size;
    e.size = text.size();
    return std::unexpected(std::move(e));
  }
  AchievementList list;
  const std::vector<std::string_view> lines = base::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Counted from 1 over the raw lines. Comments and blank lines are skipped below but still
    // count, so the number matches what an editor shows.
    const std::size_t line = i + 1;
    const std::string_view trimmed = base::trim(lines[i]);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    auto definition = read_definition(trimmed, line);
    if (!definition) return std::unexpected(std::move(definition.error()));
    // Comes after the line was read and before the search for duplicates: a malformed line beyond
    // the limit reports its own error, a repeated id there reports Count.
    if (list.definitions_.size() >= kMaxAchievements)
      return std::unexpected(at_line(ListError::Kind::Count, line));
    // A linear search for each new line, kept affordable by the count limit above.
    if (list.get(definition->id) != nullptr) {
      ListError e = at_line(ListError::Kind::Duplicate, line);
      e.id = definition->id.text();
      return std::unexpected(std::move(e));
    }
    list.definitions_.push_back(std::move(*definition));
  }
  return list;
}

std::expected<AchievementList, SiteListError> AchievementList::parse_bytes(ByteView bytes) {
  const std::string_view text = as_text(bytes);
  SiteListError e;
  // No kind is set here, so the message is that of SiteListError's default kind.
  if (!base::is_valid_utf8(text)) return std::unexpected(std::move(e));
  auto list = parse(text);
  if (!list) {
    e.kind = SiteListError::Kind::List;
    e.list = std::move(list.error());
    return std::unexpected(std::move(e));
  }
  return std::move(*list);
}

// The result points into the list and must not outlive it. parse refuses repeated ids, so the
// first match is the only one.
const Definition* AchievementList::get(const AchievementId& id) const noexcept {
  for (const Definition& d : definitions_)
    if (d.id == id) return &d;
  return nullptr;
}

std::expected<void, FilesError> AchievementList::check_files(const FileSizes& sizes) const {
  for (const Definition& d : definitions_)
    for (const LayerPath& layer : d.layers) {
      // An empty answer from sizes means the game lacks the file. A path named by two achievements
      // is asked for twice, and a file of exactly the limit passes.
      const std::optional<std::uint64_t> size = sizes(layer.text());
      if (!size)
        return std::unexpected(FilesError{FilesError::Kind::Missing, d.id.text(), layer.text(), 0});
      if (*size > kMaxLayerFileBytes)
        return std::unexpected(
            FilesError{FilesError::Kind::TooLarge, d.id.text(), layer.text(), *size});
    }
  return {};
}

std::expected<AchievementList, SiteListError> read_site_list(ByteView bytes,
                                                             const FileSizes& sizes) {
  // sizes is not called unless the whole list has been read without error.
  auto list = AchievementList::parse_bytes(bytes);
  if (!list) return list;
  auto checked = list->check_files(sizes);
  if (!checked) {
    SiteListError e;
    e.kind = SiteListError::Kind::Files;
    e.files = std::move(checked.error());
    return std::unexpected(std::move(e));
  }
  return list;
}

}  // namespace orvale::achievement::list
