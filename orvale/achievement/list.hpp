// Achievement lists: a game's achievements.txt read into its definitions,
// every limit tested and every fault reported with its line.
//
//   auto list = AchievementList::parse(text);
//   auto id = AchievementId::from_str("first-spark");
//   if (list && id) if (const Definition* d = list->get(*id)) show(d->title);
//
// One achievement per line: `id | title | description | layers | flags`,
// the last two optional; blank lines and lines starting with `#` are skipped.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvale/encoding/bytes.hpp"

namespace orvale::achievement::list {

// Limits, all in bytes of UTF-8.
inline constexpr std::size_t kMaxListBytes = 65536;
inline constexpr std::size_t kMaxIdBytes = 64;
inline constexpr std::size_t kMaxTitleBytes = 80;
inline constexpr std::size_t kMaxDescriptionBytes = 200;
inline constexpr std::size_t kMaxHintBytes = 200;
inline constexpr std::size_t kMaxLayers = 8;
inline constexpr std::size_t kMaxLayerPathBytes = 128;
inline constexpr std::size_t kMaxAchievements = 256;
inline constexpr std::size_t kMaxLayerFileBytes = 65536;

// Why a text is not an achievement id.
struct IdError {
  enum class Kind : std::uint8_t {
    NotAnId,  // text: the rejected text, unchanged
  };
  Kind kind = Kind::NotAnId;
  std::string text;

  // "\"Bonus\" is not an achievement id of 1 to 64 lowercase letters, ..."
  [[nodiscard]] std::string message() const;
  friend bool operator==(const IdError&, const IdError&) = default;
};

// An achievement id: 1 to 64 bytes of `a`-`z`, `0`-`9` and `-`. Compared,
// ordered (bytewise) and hashed as its text.
class AchievementId {
 public:
  // The id of a text, or NotAnId holding the text.
  [[nodiscard]] static std::expected<AchievementId, IdError> make(std::string_view text);
  // The same test as make.
  [[nodiscard]] static std::expected<AchievementId, IdError> from_str(std::string_view text) {
    return make(text);
  }

  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  friend std::strong_ordering operator<=>(const AchievementId& a, const AchievementId& b) noexcept {
    const int c = a.text_.compare(b.text_);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  friend bool operator==(const AchievementId&, const AchievementId&) = default;

 private:
  explicit AchievementId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Why a text is not a layer path.
struct LayerError {
  enum class Kind : std::uint8_t {
    Empty,     // an empty path
    TooLong,   // text: over 128 bytes
    NotPlain,  // text: a byte outside [A-Za-z0-9._/-], or an empty, `.` or `..` component
    NotImage,  // text: the extension is not png, svg or webp
  };
  Kind kind = Kind::Empty;
  std::string text;  // all but Empty

  [[nodiscard]] std::string message() const;
  friend bool operator==(const LayerError&, const LayerError&) = default;
};

// The path of one picture layer, relative to the root of the game's files:
// 1 to 128 bytes, plain components, a PNG, SVG or WebP extension in any case.
class LayerPath {
 public:
  // The path, or the first test it fails: Empty, TooLong, NotPlain, NotImage.
  [[nodiscard]] static std::expected<LayerPath, LayerError> from_str(std::string_view text);

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  friend bool operator==(const LayerPath&, const LayerPath&) = default;

 private:
  explicit LayerPath(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Whether an achievement is shown before it is earned.
struct Visibility {
  enum class Kind : std::uint8_t { Shown, Hidden };
  Kind kind = Kind::Shown;
  std::optional<std::string> hint;  // Hidden only: 1 to 200 bytes, no control characters

  friend bool operator==(const Visibility&, const Visibility&) = default;
};

// One achievement of a list.
struct Definition {
  AchievementId id;
  std::string title;              // 1 to 80 bytes, no control characters
  std::string description;        // 0 to 200 bytes
  std::vector<LayerPath> layers;  // 0 to 8, in the order written
  Visibility visibility;

  friend bool operator==(const Definition&, const Definition&) = default;
};

// Why a list text could not be read. Every kind but Size carries the line
// (counted from 1, skipped lines included).
struct ListError {
  enum class Kind : std::uint8_t {
    Shape,        // not 3 to 5 parts
    Id,           // id_error: the id part is not an id
    Title,        // a title outside 1..80 bytes or with a control character
    Description,  // a description over 200 bytes
    Layer,        // layer_error: a layer path fails
    Layers,       // more than 8 layers
    Flags,        // flags other than empty, `hidden` or `hidden: <hint>`
    Hint,         // a hint over 200 bytes or with a control character
    Duplicate,    // id: an id listed before
    Count,        // a 257th achievement
    Size,         // size: a text over 65536 bytes
  };
  Kind kind = Kind::Shape;
  std::size_t line = 0;
  IdError id_error;        // Id only
  LayerError layer_error;  // Layer only
  std::string id;          // Duplicate only
  std::size_t size = 0;    // Size only

  // E.g. "line 4: a title is 1 to 80 bytes without control characters".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const ListError&, const ListError&) = default;
};

// A layer that the game's files lack or hold too large.
struct FilesError {
  enum class Kind : std::uint8_t {
    Missing,   // the game has no file at the layer path
    TooLarge,  // size: the layer file is over 65536 bytes
  };
  Kind kind = Kind::Missing;
  std::string id;    // the achievement id
  std::string path;  // the layer path
  std::uint64_t size = 0;

  [[nodiscard]] std::string message() const;
  friend bool operator==(const FilesError&, const FilesError&) = default;
};

// Why a game's achievements.txt could not be read from its files.
struct SiteListError {
  enum class Kind : std::uint8_t {
    Utf8,   // the bytes are not UTF-8
    List,   // list: the text does not read
    Files,  // files: a layer does not fit the game's files
  };
  Kind kind = Kind::Utf8;
  ListError list;
  FilesError files;

  // "achievements.txt: " and the inner text, or the UTF-8 text.
  [[nodiscard]] std::string message() const;
  friend bool operator==(const SiteListError&, const SiteListError&) = default;
};

// The size in bytes of the game's file at a layer path, or nothing when the
// game has no such file.
using FileSizes = std::function<std::optional<std::uint64_t>(std::string_view path)>;

// A game's achievements, in file order, with unique ids; at most 256.
class AchievementList {
 public:
  // Reads a list text; the first fault ends the reading, with no partial
  // list. An empty text, or one of comments and blank lines, is an empty list.
  [[nodiscard]] static std::expected<AchievementList, ListError> parse(std::string_view text);
  // parse of the file's bytes: Utf8 when they are not UTF-8, else parse's
  // error wrapped as List.
  [[nodiscard]] static std::expected<AchievementList, SiteListError> parse_bytes(ByteView bytes);

  [[nodiscard]] const std::vector<Definition>& definitions() const noexcept { return definitions_; }
  [[nodiscard]] std::size_t size() const noexcept { return definitions_.size(); }
  // The definition with this id, or null; found by a scan in list order.
  // The pointer lives as long as the list is not changed or dropped.
  [[nodiscard]] const Definition* get(const AchievementId& id) const noexcept;

  // Tests every layer, in list and layer order, against the game's files:
  // Missing for a path the lookup does not know, TooLarge for one over
  // 65536 bytes.
  [[nodiscard]] std::expected<void, FilesError> check_files(const FileSizes& sizes) const;

  friend bool operator==(const AchievementList&, const AchievementList&) = default;

 private:
  std::vector<Definition> definitions_;
};

// A game's achievements.txt from its bytes, with its layers tested against
// the game's files: parse_bytes, then check_files wrapped as Files.
[[nodiscard]] std::expected<AchievementList, SiteListError> read_site_list(ByteView bytes,
                                                                           const FileSizes& sizes);

}  // namespace orvale::achievement::list

template <>
struct std::hash<orvale::achievement::list::AchievementId> {
  std::size_t operator()(const orvale::achievement::list::AchievementId& id) const noexcept {
    return std::hash<std::string>{}(id.text());
  }
};
