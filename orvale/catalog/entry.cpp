/*
 * Checks the values a listing is made of, writes a listing as numbered fields and reads it back.
 * Text passes through a from_str or checked_title, which gives either a checked value or an error
 * holding what its message needs. Listing::make starts from a checked title, and the with_ methods
 * return changed copies. Listing::read puts the field texts through these same checks, so bytes
 * from outside meet the rules that values made in the program do. What write leaves out, read
 * takes as unset.
 */
#include "orvale/catalog/entry.hpp"

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <vector>

#include "base/number.hpp"
#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::catalog::entry {
namespace {

using Kind = EntryError::Kind;

EntryError error(Kind kind, std::string text = {}, std::size_t size = 0) {
  return EntryError{kind, std::move(text), size, {}};
}

// Full Unicode lower-casing (root locale); nothing for text that is not
// well-formed UTF-8.
std::optional<std::string> lower_case(std::string_view text) {
  if (text.empty()) return std::string();
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t utf16_length = 0;
  // Each of the three steps, to UTF-16, to lower case and back to UTF-8, calls ICU twice: first
  // without a buffer for the length, then to fill a buffer of that size. The first call reports a
  // buffer overflow as its normal result, so just the other failures count, such as malformed
  // UTF-8.
  u_strFromUTF8(nullptr, 0, &utf16_length, text.data(), static_cast<std::int32_t>(text.size()),
                &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length));
  // ICU functions return at once when status already holds a failure, so the overflow of the
  // sizing call must be cleared before the next one.
  status = U_ZERO_ERROR;
  // The buffer has no room for a closing zero. ICU reports that as a warning, which U_FAILURE does
  // not count.
  u_strFromUTF8(utf16.data(), utf16_length, nullptr, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Lower-casing may lengthen the text; ask for the size first.
  status = U_ZERO_ERROR;
  // The empty locale name is the root locale, so the result does not depend on the machine: "I"
  // becomes "i" under Turkish settings too. U+0130 is a case that grows, from one UTF-16 unit to
  // two.
  const std::int32_t lower_length =
      u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_length));
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, utf16.data(), utf16_length, "", &status);
  if (U_FAILURE(status)) return std::nullopt;

  status = U_ZERO_ERROR;
  std::int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(utf8_length), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), utf8_length, nullptr, lower.data(), lower_length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

bool is_tag_byte(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Compares without regard to ASCII case, so "PNG" and "Jpg" pass; the caller keeps the spelling it
// was given.
bool is_picture_extension(std::string_view ext) {
  std::string lower(ext);
  for (char& c : lower) c = ascii_lower(c);
  for (std::string_view known : {"png", "jpg", "jpeg", "webp", "gif", "avif"})
    if (lower == known) return true;
  return false;
}

}  // namespace

std::string AspectError::message() const {
  switch (kind) {
    case Kind::NotAspect:
      return encoding::quoted_text(text) + " is not an aspect of the form `16:9`";
    case Kind::ZeroSide: return "a side of the aspect is zero";
  }
  // Reached only by a kind without a case above; the message is then empty.
  return {};
}

// Which members are filled depends on the kind: text for the quoted messages, size for the limits,
// aspect for a wrapped AspectError. A new kind must be given its members where it is made.
std::string EntryError::message() const {
  const std::string quoted = encoding::quoted_text(text);
  switch (kind) {
    case Kind::EmptyTitle: return "the title is empty";
    case Kind::LongTitle:
      return fmt::format("the title has {} bytes, at most {} are allowed", size, kMaxTitle);
    case Kind::TitleSpace: return quoted + " starts or ends with whitespace";
    case Kind::TitleControl: return quoted + " holds a control character";
    case Kind::Aspect: return "invalid aspect: " + aspect.message();
    case Kind::LongDescription:
      return fmt::format("the description has {} bytes, at most {} are allowed", size,
                         kMaxDescription);
    case Kind::DescriptionControl: return "the description holds a control character";
    case Kind::NotTag: return quoted + " is not a tag: use 1 to 24 letters, digits or -";
    // Here size is a number of tags, not of bytes.
    case Kind::TooManyTags: return fmt::format("a work has at most {} tags, this one {}", kMaxTags, size);
    case Kind::DuplicateTag: return "a tag appears twice";
    case Kind::TitleMismatch: return "the record lists another title than its slot names";
    case Kind::NotCover:
      return quoted +
             " is not the path of a PNG, JPEG, WebP, GIF or AVIF picture inside the work";
    case Kind::NotLobbyStore:
      return quoted +
             " is not a lobby store name: use the game's name and /lobby, such as fen-larks/lobby";
  }
  return {};
}

std::expected<ShortText, EntryError> checked_title(std::string_view text) {
  if (text.empty()) return std::unexpected(error(Kind::EmptyTitle));
  // The limit counts bytes, not characters: 60 letters of two bytes each fill it.
  if (text.size() > kMaxTitle) return std::unexpected(error(Kind::LongTitle, {}, text.size()));
  // trim cuts only at the ends, so a shorter result means outer whitespace. A title is refused for
  // it, where a tag or a description is trimmed.
  if (base::trim(text).size() != text.size())
    return std::unexpected(error(Kind::TitleSpace, std::string(text)));
  if (holds_control(text)) return std::unexpected(error(Kind::TitleControl, std::string(text)));
  // Opened without a check, so ShortText must take whatever passed above; kMaxTitle may not grow
  // past ShortText::kMax.
  return *ShortText::make(text);
}

std::expected<Tag, EntryError> Tag::from_str(std::string_view text) {
  // "  ##Sea-Life " gives "sea-life". There is no second trim after the "#" signs, so "# reef"
  // keeps its blank and is refused.
  std::string_view bare = base::trim(text);
  while (!bare.empty() && bare.front() == '#') bare.remove_prefix(1);
  const auto refused = [&] { return std::unexpected(error(Kind::NotTag, std::string(bare))); };
  // Lower-casing maps each code point to at least one, and a code point of a
  // tag is one byte: a text of more than 4 x 24 bytes cannot give a tag.
  if (bare.size() > 4 * kMaxTag) return refused();
  // The 24-byte limit applies to the lowered text, which can be shorter than the input: the Kelvin
  // sign U+212A has three bytes and becomes the one-byte "k".
  const auto lower = lower_case(bare);
  if (!lower || lower->empty() || lower->size() > kMaxTag) return refused();
  for (const char c : *lower)
    if (!is_tag_byte(c)) return refused();
  return Tag(*ShortText::make(*lower));
}

std::expected<Aspect, AspectError> Aspect::from_str(std::string_view text) {
  const auto refused = [&] {
    return std::unexpected(AspectError{AspectError::Kind::NotAspect, std::string(text)});
  };
  const std::string_view trimmed = base::trim(text);
  // Cuts at the first colon, so "16:9:1" leaves "9:1" as the height, which is not a number.
  const std::size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return refused();
  // Both halves are trimmed again because " 16 : 9 " still has blanks around its colon. A side
  // above 65535 does not fit the type and is refused.
  const auto width = base::parse_whole<std::uint16_t>(base::trim(trimmed.substr(0, colon)));
  const auto height = base::parse_whole<std::uint16_t>(base::trim(trimmed.substr(colon + 1)));
  if (!width || !height) return refused();
  // Tested after both sides have parsed, so "0:9" is ZeroSide but "0:x" is NotAspect.
  if (*width == 0 || *height == 0) return std::unexpected(AspectError{AspectError::Kind::ZeroSide, {}});
  // The sides are not reduced: 32:18 stays as it is and does not equal 16:9.
  return Aspect{*width, *height};
}

std::string Aspect::to_string() const { return fmt::format("{}:{}", width, height); }

std::expected<CoverPath, EntryError> CoverPath::from_str(std::string_view text) {
  const auto refused = [&] { return std::unexpected(error(Kind::NotCover, std::string(text))); };
  // The upper limit is what lets the ShortText at the end be opened without a check.
  if (text.empty() || text.size() > ShortText::kMax) return refused();
  // The walk below splits at "/" alone, so "..\x.png" would pass as one harmless-looking part
  // although Windows reads the backslash as a separator. A zero byte would end the path early in C
  // calls.
  if (text.find('\0') != std::string_view::npos || text.find('\\') != std::string_view::npos)
    return refused();
  if (text.front() == '/') return refused();
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    // For "art/fish.png" the parts are "art" and then "fish.png". On the last part slash is npos,
    // and substr stops at the end of the text. A doubled or closing slash gives an empty part and
    // is refused.
    const std::string_view part = text.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return refused();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The last dot may stand in a directory name: "a.png/b" gives the extension "png/b", which
  // matches none.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos || !is_picture_extension(text.substr(dot + 1)))
    return refused();
  return CoverPath(*ShortText::make(text));
}

std::expected<LobbyStore, EntryError> LobbyStore::from_str(std::string_view text) {
  constexpr std::string_view kSuffix = "/lobby";
  // Seven bytes are the suffix and a name of at least one byte; 246 leave the name at most 240.
  if (!text.ends_with(kSuffix) || text.size() < 7 || text.size() > 246 || holds_control(text))
    return std::unexpected(error(Kind::NotLobbyStore, std::string(text)));
  return LobbyStore(*ShortText::make(text));
}

std::string_view LobbyStore::game_name() const noexcept {
  const std::string_view t = text();
  // 6 is the length of "/lobby", which from_str has made sure of: "fen-larks/lobby" has 15 bytes
  // and gives the first 9.
  return t.substr(0, t.size() - 6);
}

std::string GameKey::to_string() const {
  std::string out;
  out.reserve(64);
  // Two digits per byte, with a leading zero, so 7 gives "07" and the text keeps its 64 digits.
  for (const std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::expected<Listing, EntryError> Listing::make(std::string_view title,
                                                 std::optional<MoneroAddress> support) {
  auto checked = checked_title(title);
  if (!checked) return std::unexpected(checked.error());
  Listing listing(std::move(*checked));
  listing.support_ = std::move(support);
  return listing;
}

// This and the setters below that return a plain Listing cannot fail: their arguments were checked
// when they were made. They change a copy and leave the original as it was.
Listing Listing::with_support(MoneroAddress support) const {
  Listing l = *this;
  l.support_ = std::move(support);
  return l;
}
Listing Listing::with_aspect(Aspect aspect) const {
  Listing l = *this;
  l.aspect_ = aspect;
  return l;
}
Listing Listing::with_cover(CoverPath cover) const {
  Listing l = *this;
  l.cover_ = std::move(cover);
  return l;
}
Listing Listing::with_lobby_store(LobbyStore lobby) const {
  Listing l = *this;
  l.lobby_ = std::move(lobby);
  return l;
}
Listing Listing::with_moved_from(WorkRef ref) const {
  Listing l = *this;
  l.moved_from_ = std::move(ref);
  return l;
}
Listing Listing::with_moved_to(WorkRef ref) const {
  Listing l = *this;
  l.moved_to_ = std::move(ref);
  return l;
}
// Replaces both flags at once, so a caller who wants to change one must pass the present value of
// the other.
Listing Listing::with_flags(bool flag_12, bool flag_13) const {
  Listing l = *this;
  l.flag_12_ = flag_12;
  l.flag_13_ = flag_13;
  return l;
}

std::expected<Listing, EntryError> Listing::with_description(std::string_view text) const {
  const std::string_view trimmed = base::trim(text);
  std::size_t size = trimmed.size();
  // A line feed counts twice: 4,000 bytes with 96 line feeds among them come to 4,096 and pass,
  // while 97 line feeds are one too many.
  for (const char c : trimmed) size += c == '\n' ? 1 : 0;
  if (size > kMaxDescription) return std::unexpected(error(Kind::LongDescription, {}, size));
  // The carriage return is a control character too, so a text with CR LF line ends is refused.
  if (encoding::holds_any(trimmed, [](char32_t c) { return c != U'\n' && is_control(c); }))
    return std::unexpected(error(Kind::DescriptionControl));
  Listing l = *this;
  // Blank text trims to nothing and so clears the description, which write then leaves out.
  l.description_ = std::string(trimmed);
  return l;
}

std::expected<Listing, EntryError> Listing::with_tags(std::set<Tag> tags) const {
  // The set has already merged equal tags, so the count is the one thing left to check.
  if (tags.size() > kMaxTags) return std::unexpected(error(Kind::TooManyTags, {}, tags.size()));
  Listing l = *this;
  l.tags_ = std::move(tags);
  return l;
}

std::optional<MoneroAddress> Listing::support_address(
    std::optional<std::string_view> fallback) const {
  // The listing's own address wins, and the fallback is then not even parsed. A fallback that does
  // not read gives none instead of an error.
  if (support_) return support_;
  if (!fallback) return std::nullopt;
  auto address = MoneroAddress::from_str(*fallback);
  if (!address) return std::nullopt;
  return *address;
}

void Listing::write(fields::FieldWriter& w) const {
  w.text(5, title());
  if (support_) w.text(6, support_->text());
  // Both sides or neither, because read drops a side that stands alone.
  if (aspect_) w.number(7, aspect_->width).number(8, aspect_->height);
  if (!description_.empty()) w.text(9, description_);
  // The set is ordered by bytes, so the same tags give the same fields whatever order they were
  // added in.
  for (const Tag& tag : tags_) w.text(10, tag.text());
  if (cover_) w.text(11, cover_->text());
  if (flag_12_) w.number(12, 1);
  if (flag_13_) w.number(13, 1);
  if (lobby_) w.text(14, lobby_->text());
  if (moved_from_) w.bytes(16, moved_from_->encode());
  if (moved_to_) w.bytes(17, moved_to_->encode());
}

void Listing::write_moved(fields::FieldWriter& w) const {
  // The title is written even for a moved work because read refuses a body without field 5. The
  // other values, such as tags and cover, are dropped.
  w.text(5, title());
  if (moved_from_) w.bytes(16, moved_from_->encode());
  if (moved_to_) w.bytes(17, moved_to_->encode());
}

namespace {

// The two overloads let read pass on a field error or an entry error in the same way.
std::unexpected<DecodeError> fail(fields::FieldError e) { return std::unexpected(DecodeError{e}); }
std::unexpected<DecodeError> fail(EntryError e) { return std::unexpected(DecodeError{std::move(e)}); }

// A number field of at most 65535.
std::expected<std::optional<std::uint16_t>, fields::FieldError> side(const fields::Fields& f,
                                                                     std::uint64_t tag) {
  const auto n = f.number(tag);
  if (!n) return std::unexpected(n.error());
  if (!*n) return std::optional<std::uint16_t>{};
  // Tested before the cast, which would otherwise turn 65552 into 16.
  if (**n > 65535) return std::unexpected(fields::FieldError{fields::FieldError::Kind::Malformed, tag});
  return std::optional<std::uint16_t>{static_cast<std::uint16_t>(**n)};
}

}  // namespace

std::expected<Listing, DecodeError> Listing::read(const fields::Fields& f) {
  using fields::FieldError;
  // 1. The title.
  const auto title = f.text(5);
  // Only the presence of the title is settled here. Its text is checked in step 8, so a bad
  // address, aspect, tag, cover or flag field is reported before a bad title.
  if (!title) return fail(title.error());
  if (!*title) return fail(FieldError{FieldError::Kind::Missing, 5});
  // 2. The support address.
  std::optional<MoneroAddress> support;
  const auto support_text = f.text(6);
  if (!support_text) return fail(support_text.error());
  if (*support_text) {
    auto address = MoneroAddress::from_str(**support_text);
    if (!address) return std::unexpected(DecodeError{address.error()});
    support = std::move(*address);
  }
  // 3. The aspect, only when both sides are present.
  const auto width = side(f, 7);
  if (!width) return fail(width.error());
  const auto height = side(f, 8);
  if (!height) return fail(height.error());
  std::optional<Aspect> aspect;
  // A lone side gives no aspect and no error, even when it is 0, but a side that does not read has
  // already failed above.
  if (*width && *height) {
    if (**width == 0 || **height == 0)
      return fail(EntryError{Kind::Aspect, {}, 0, AspectError{AspectError::Kind::ZeroSide, {}}});
    aspect = Aspect{**width, **height};
  }
  // 4. Every tag, in body order.
  std::set<Tag> tags;
  for (const ByteView bytes : f.all(10)) {
    const std::string_view text = as_text(bytes);
    // The tags come as raw bytes, so the UTF-8 check is made here and bad bytes count as a
    // malformed field, not as NotTag.
    if (!base::is_valid_utf8(text)) return fail(FieldError{FieldError::Kind::Malformed, 10});
    auto tag = Tag::from_str(text);
    if (!tag) return fail(tag.error());
    // Compared after normalising, so "Reef" and "#reef" are duplicates. Inserting into the set
    // without this test would hide the repeat.
    if (!tags.insert(std::move(*tag)).second) return fail(error(Kind::DuplicateTag));
  }
  // 5. The cover.
  std::optional<CoverPath> cover;
  const auto cover_text = f.text(11);
  if (!cover_text) return fail(cover_text.error());
  if (*cover_text) {
    auto path = CoverPath::from_str(**cover_text);
    if (!path) return fail(path.error());
    cover = std::move(*path);
  }
  // 6. The flags.
  const auto flag_12 = f.number(12);
  if (!flag_12) return fail(flag_12.error());
  const auto flag_13 = f.number(13);
  if (!flag_13) return fail(flag_13.error());
  // 7. The lobby store, leniently.
  std::optional<LobbyStore> lobby;
  if (const auto lobby_text = f.text(14); lobby_text && *lobby_text)
    if (auto store = LobbyStore::from_str(**lobby_text)) lobby = std::move(*store);
  // 8. The listing itself.
  auto listing = Listing::make(**title, std::move(support));
  if (!listing) return fail(listing.error());
  listing->aspect_ = aspect;
  listing->cover_ = std::move(cover);
  // The first star opens the result, the second the optional. A number other than 1 reads as
  // unset, the same as a missing field.
  listing->flag_12_ = *flag_12 && **flag_12 == 1;
  listing->flag_13_ = *flag_13 && **flag_13 == 1;
  listing->lobby_ = std::move(lobby);
  // 9. The references, leniently.
  if (const auto from = f.get(16)) listing->moved_from_ = WorkRef::decode(*from);
  if (const auto to = f.get(17)) listing->moved_to_ = WorkRef::decode(*to);
  // 10. The description.
  const auto description = f.text(9);
  if (!description) return fail(description.error());
  // Goes through with_description, so a stored description is trimmed and measured like a new one;
  // a missing field gives the empty text.
  auto described = listing->with_description(description->value_or(std::string_view{}));
  if (!described) return fail(described.error());
  // 11. The tags.
  auto tagged = described->with_tags(std::move(tags));
  if (!tagged) return fail(tagged.error());
  return std::move(*tagged);
}

}  // namespace orvale::catalog::entry
