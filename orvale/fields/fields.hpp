// Field bodies: a flat run of tagged fields, each an unsigned LEB128 tag, an
// unsigned LEB128 length and that many bytes. Record bodies and identity
// protocol messages are all such bodies.
//
//   orvale::fields::FieldWriter w;
//   w.number(1, 1).text(2, "name");
//   auto body = w.finish();
//   auto fields = orvale::fields::Fields::read(body);   // views into body
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/encoding/bytes.hpp"

namespace orvale::fields {

// Why a body or one of its fields could not be read.
struct FieldError {
  enum class Kind : std::uint8_t {
    Truncated,  // the body ends in the middle of a field
    Overlong,   // a tag or length has a bad tenth byte
    Missing,    // tag: a required field is absent
    Malformed,  // tag: the field's bytes are not of the asked type
  };
  Kind kind;
  std::uint64_t tag = 0;  // Missing and Malformed only

  // The display text, e.g. "field 4 is malformed".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const FieldError&, const FieldError&) = default;
};

// One field of a parsed body.
struct Field {
  std::uint64_t tag;  // 0 to 2^64 - 1
  ByteView bytes;     // a view into the body that was read
};

// A parsed body: its fields in body order. The body must outlive it.
// Lookups scan from the front and see the first field with a tag.
class Fields {
 public:
  // Parses a whole body; the first error ends the read.
  [[nodiscard]] static std::expected<Fields, FieldError> read(ByteView body);

  [[nodiscard]] const std::vector<Field>& entries() const noexcept { return entries_; }

  // The bytes of the first field with this tag, or nothing.
  [[nodiscard]] std::optional<ByteView> get(std::uint64_t tag) const noexcept;
  // As get, but an absent tag is Missing.
  [[nodiscard]] std::expected<ByteView, FieldError> required(std::uint64_t tag) const;
  // The first field with this tag as UTF-8 text (a view into the body);
  // nothing when absent, Malformed when not UTF-8.
  [[nodiscard]] std::expected<std::optional<std::string_view>, FieldError> text(
      std::uint64_t tag) const;
  // The first field with this tag as exactly one LEB128 number; nothing when
  // absent, Malformed when empty, cut short, overlong or followed by bytes.
  [[nodiscard]] std::expected<std::optional<std::uint64_t>, FieldError> number(
      std::uint64_t tag) const;
  // The first field with this tag as exactly N bytes; nothing when absent,
  // Malformed for another length.
  template <std::size_t N>
  [[nodiscard]] std::expected<std::optional<std::array<std::uint8_t, N>>, FieldError> array(
      std::uint64_t tag) const {
    const auto bytes = get(tag);
    if (!bytes) return std::optional<std::array<std::uint8_t, N>>{};
    if (bytes->size() != N) return std::unexpected(FieldError{FieldError::Kind::Malformed, tag});
    std::array<std::uint8_t, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = (*bytes)[i];
    return std::optional<std::array<std::uint8_t, N>>{out};
  }
  // Every field with this tag, in body order.
  [[nodiscard]] std::vector<ByteView> all(std::uint64_t tag) const;

 private:
  std::vector<Field> entries_;
};

// Appends fields to a growing body, in call order, always in the shortest
// LEB128 forms. Nothing fails.
class FieldWriter {
 public:
  // Appends tag, length and data.
  FieldWriter& bytes(std::uint64_t tag, ByteView data);
  // Appends the text's UTF-8 bytes as a bytes field.
  FieldWriter& text(std::uint64_t tag, std::string_view text);
  // Appends a field holding the shortest LEB128 form of value.
  FieldWriter& number(std::uint64_t tag, std::uint64_t value);
  // A copy of the body written so far; the writer is left as it was.
  [[nodiscard]] Bytes finish() const { return body_; }

 private:
  Bytes body_;
};

}  // namespace orvale::fields
