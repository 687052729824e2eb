/*
 * Parses a body into a list of tagged views, answers typed lookups on that list, and builds such
 * bodies by appending. Parsing checks only the framing; whether a field's bytes suit the asked
 * type is decided at lookup, so one malformed value does not spoil the other fields. The typed
 * writers both end in the plain bytes append, which alone lays down tag, length and data.
 */
#include "orvale/fields/fields.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/encoding/leb128.hpp"

namespace orvale::fields {
namespace leb128 = encoding::leb128;

std::string FieldError::message() const {
  switch (kind) {
    case Kind::Truncated: return "the body ends in the middle of a field";
    case Kind::Overlong: return "a number in the body is too long";
    case Kind::Missing: return fmt::format("the body lacks field {}", tag);
    case Kind::Malformed: return fmt::format("field {} is malformed", tag);
  }
  return "unknown field error";
}

namespace {

// The tag stays 0 because the number that failed may be the tag itself.
FieldError from_leb(leb128::ReadError e) {
  return FieldError{e == leb128::ReadError::Truncated ? FieldError::Kind::Truncated
                                                      : FieldError::Kind::Overlong,
                    0};
}

}  // namespace

std::expected<Fields, FieldError> Fields::read(ByteView body) {
  Fields fields;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const auto tag = leb128::read(body, pos);
    if (!tag) return std::unexpected(from_leb(tag.error()));
    // A tag with nothing after it, such as the lone byte 05, is a cut field.
    if (pos == body.size()) return std::unexpected(FieldError{FieldError::Kind::Truncated, 0});
    const auto length = leb128::read(body, pos);
    if (!length) return std::unexpected(from_leb(length.error()));
    // Checked against what remains before the view is made.
    if (*length > body.size() - pos)
      return std::unexpected(FieldError{FieldError::Kind::Truncated, 0});
    // The length is at most the remaining size here, so the narrowing loses nothing.
    const auto n = static_cast<std::size_t>(*length);
    fields.entries_.push_back(Field{*tag, body.subspan(pos, n)});
    // A zero length still makes progress: tag and length have already moved pos by at least two
    // bytes.
    pos += n;
  }
  return fields;
}

std::optional<ByteView> Fields::get(std::uint64_t tag) const noexcept {
  for (const Field& field : entries_)
    if (field.tag == tag) return field.bytes;
  return std::nullopt;
}

std::expected<ByteView, FieldError> Fields::required(std::uint64_t tag) const {
  const auto bytes = get(tag);
  if (!bytes) return std::unexpected(FieldError{FieldError::Kind::Missing, tag});
  return *bytes;
}

std::expected<std::optional<std::string_view>, FieldError> Fields::text(
    std::uint64_t tag) const {
  const auto bytes = get(tag);
  // Absence is a success holding an empty optional; only bytes of the wrong type give an error.
  if (!bytes) return std::optional<std::string_view>{};
  const std::string_view text = as_text(*bytes);
  if (!base::is_valid_utf8(text))
    return std::unexpected(FieldError{FieldError::Kind::Malformed, tag});
  return std::optional<std::string_view>{text};
}

std::expected<std::optional<std::uint64_t>, FieldError> Fields::number(
    std::uint64_t tag) const {
  const auto bytes = get(tag);
  if (!bytes) return std::optional<std::uint64_t>{};
  std::size_t pos = 0;
  const auto value = leb128::read(*bytes, pos);
  // The number must fill the field: 05 00 reads as 5 but leaves pos at 1 of 2, so it is Malformed.
  if (!value || pos != bytes->size())
    return std::unexpected(FieldError{FieldError::Kind::Malformed, tag});
  return std::optional<std::uint64_t>{*value};
}

std::vector<ByteView> Fields::all(std::uint64_t tag) const {
  std::vector<ByteView> out;
  for (const Field& field : entries_)
    if (field.tag == tag) out.push_back(field.bytes);
  return out;
}

FieldWriter& FieldWriter::bytes(std::uint64_t tag, ByteView data) {
  leb128::append(body_, tag);
  leb128::append(body_, data.size());
  body_.insert(body_.end(), data.begin(), data.end());
  return *this;
}

FieldWriter& FieldWriter::text(std::uint64_t tag, std::string_view text) {
  return bytes(tag, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

FieldWriter& FieldWriter::number(std::uint64_t tag, std::uint64_t value) {
  std::uint8_t scratch[leb128::kMaxBytes];
  // Encoded before anything is appended, because the length precedes the value: 300 becomes AC 02,
  // stored as length 2 and those two bytes.
  const std::size_t n = leb128::encode(value, scratch);
  return bytes(tag, ByteView(scratch, n));
}

}  // namespace orvale::fields
