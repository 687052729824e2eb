// Listings: what a catalog shows about a work besides the work itself, and
// the value types a listing is made of. Every value checks its text when it
// is made, so a listing that exists is valid.
//
//   auto listing = Listing::make("Deep Water", std::nullopt);
//   listing = listing->with_description("A slow game.");   // expected
//   listing->write(writer);                                 // fields 5 to 17
//   auto back = Listing::read(fields);                      // DecodeError
//
// Texts given to these functions are taken as UTF-8; bytes that are not
// well-formed UTF-8 count as control characters.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "orvale/catalog/address.hpp"
#include "orvale/catalog/link.hpp"
#include "orvale/catalog/wire.hpp"
#include "orvale/encoding/text_checks.hpp"
#include "orvale/fields/fields.hpp"

namespace orvale::catalog::entry {

using address::MoneroAddress;
using link::WorkRef;
using wire::DecodeError;
using wire::ShortText;

inline constexpr std::size_t kMaxTitle = 120;
inline constexpr std::size_t kMaxDescription = 4096;
inline constexpr std::size_t kMaxTags = 8;
inline constexpr std::size_t kMaxTag = 24;

using encoding::holds_blank_or_control;
using encoding::holds_control;
using encoding::is_control;

// The title check: EmptyTitle, LongTitle (over 120 bytes), TitleSpace
// (leading or trailing White_Space), TitleControl, in this order.
[[nodiscard]] std::expected<ShortText, EntryError> checked_title(std::string_view text);

// 1 to 24 bytes of a-z, 0-9 and "-". Ordered by bytes.
class Tag {
 public:
  // Trims White_Space, drops every leading "#", lower-cases (full Unicode);
  // NotTag with the trimmed text without its "#" when the result is not a tag.
  [[nodiscard]] static std::expected<Tag, EntryError> from_str(std::string_view text);
  [[nodiscard]] std::string_view text() const noexcept { return text_.text(); }
  friend bool operator==(const Tag&, const Tag&) = default;
  friend auto operator<=>(const Tag&, const Tag&) = default;

 private:
  explicit Tag(ShortText text) : text_(std::move(text)) {}
  ShortText text_;
};

// A picture aspect; neither side is 0. Text form "16:9".
struct Aspect {
  std::uint16_t width;
  std::uint16_t height;

  // " 16 : 9 " and "+4:3" read; NotAspect holds the untrimmed input, a zero
  // side is ZeroSide.
  [[nodiscard]] static std::expected<Aspect, AspectError> from_str(std::string_view text);
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const Aspect&, const Aspect&) = default;
};

// The relative path of a PNG, JPEG, WebP, GIF or AVIF picture in the work.
class CoverPath {
 public:
  [[nodiscard]] static std::expected<CoverPath, EntryError> from_str(std::string_view text);
  [[nodiscard]] std::string_view text() const noexcept { return text_.text(); }
  friend bool operator==(const CoverPath&, const CoverPath&) = default;

 private:
  explicit CoverPath(ShortText text) : text_(std::move(text)) {}
  ShortText text_;
};

// A game's lobby store name: the game's name and "/lobby", 7 to 246 bytes.
class LobbyStore {
 public:
  [[nodiscard]] static std::expected<LobbyStore, EntryError> from_str(std::string_view text);
  [[nodiscard]] std::string_view text() const noexcept { return text_.text(); }
  // The name without its "/lobby".
  [[nodiscard]] std::string_view game_name() const noexcept;
  friend bool operator==(const LobbyStore&, const LobbyStore&) = default;

 private:
  explicit LobbyStore(ShortText text) : text_(std::move(text)) {}
  ShortText text_;
};

// 32 bytes naming a site on the node. Text form: 64 lower-case hex digits.
struct GameKey {
  std::array<std::uint8_t, 32> bytes{};
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const GameKey&, const GameKey&) = default;
  friend auto operator<=>(const GameKey& a, const GameKey& b) noexcept {
    for (std::size_t i = 0; i < a.bytes.size(); ++i)
      if (a.bytes[i] != b.bytes[i]) return a.bytes[i] <=> b.bytes[i];
    return std::strong_ordering::equal;
  }
};

// How a work is listed. Always valid.
class Listing {
 public:
  // A listing with only a checked title and the support address.
  [[nodiscard]] static std::expected<Listing, EntryError> make(
      std::string_view title, std::optional<MoneroAddress> support);

  [[nodiscard]] std::string_view title() const noexcept { return title_.text(); }
  [[nodiscard]] const std::optional<MoneroAddress>& support() const noexcept { return support_; }
  [[nodiscard]] const std::optional<Aspect>& aspect() const noexcept { return aspect_; }
  [[nodiscard]] const std::string& description() const noexcept { return description_; }
  [[nodiscard]] const std::set<Tag>& tags() const noexcept { return tags_; }  // by bytes
  [[nodiscard]] const std::optional<CoverPath>& cover() const noexcept { return cover_; }
  [[nodiscard]] bool flag_12() const noexcept { return flag_12_; }
  [[nodiscard]] bool flag_13() const noexcept { return flag_13_; }
  [[nodiscard]] const std::optional<LobbyStore>& lobby_store() const noexcept { return lobby_; }
  [[nodiscard]] const std::optional<WorkRef>& moved_from() const noexcept { return moved_from_; }
  [[nodiscard]] const std::optional<WorkRef>& moved_to() const noexcept { return moved_to_; }

  // The listing with one value replaced.
  [[nodiscard]] Listing with_support(MoneroAddress support) const;
  [[nodiscard]] Listing with_aspect(Aspect aspect) const;
  [[nodiscard]] Listing with_cover(CoverPath cover) const;
  [[nodiscard]] Listing with_lobby_store(LobbyStore lobby) const;
  [[nodiscard]] Listing with_moved_from(WorkRef ref) const;
  [[nodiscard]] Listing with_moved_to(WorkRef ref) const;
  [[nodiscard]] Listing with_flags(bool flag_12, bool flag_13) const;
  // The trimmed description; LongDescription when its bytes plus one per
  // line feed exceed 4096, DescriptionControl for a control character
  // other than the line feed.
  [[nodiscard]] std::expected<Listing, EntryError> with_description(std::string_view text) const;
  // TooManyTags for more than 8.
  [[nodiscard]] std::expected<Listing, EntryError> with_tags(std::set<Tag> tags) const;

  // The own support address, else the fallback read as an address, else none.
  [[nodiscard]] std::optional<MoneroAddress> support_address(
      std::optional<std::string_view> fallback) const;

  // Fields 5 to 17 in tag order, each only where set (10 once per tag).
  void write(fields::FieldWriter& writer) const;
  // Field 5, then 16 and 17 where set: the listing of a moved work.
  void write_moved(fields::FieldWriter& writer) const;
  // Reads the listing's fields; the first failing step decides the error.
  // Fields 14, 16 and 17 are lenient: what does not read is left unset.
  [[nodiscard]] static std::expected<Listing, DecodeError> read(const fields::Fields& fields);

  friend bool operator==(const Listing&, const Listing&) = default;

 private:
  explicit Listing(ShortText title) : title_(std::move(title)) {}
  ShortText title_;
  std::optional<MoneroAddress> support_;
  std::optional<Aspect> aspect_;
  std::string description_;
  std::set<Tag> tags_;
  std::optional<CoverPath> cover_;
  bool flag_12_ = false;
  bool flag_13_ = false;
  std::optional<LobbyStore> lobby_;
  std::optional<WorkRef> moved_from_;
  std::optional<WorkRef> moved_to_;
};

}  // namespace orvale::catalog::entry
