// The pieces that the catalog's readers and writers share: the short text in
// which every bounded text of a listing is kept, a raw byte writer, and the
// one error type of all catalog readers (with the error types it wraps).
//
//   auto title = orvale::catalog::wire::ShortText::make("Deep Water");   // 10 bytes
//   orvale::catalog::wire::DecodeError{fields::FieldError{Missing, 5}}.message();
//       // "the body lacks field 5"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvale/encoding/bytes.hpp"
#include "orvale/fields/fields.hpp"

namespace orvale::catalog::wire {

// A text of at most 255 bytes; its length fits one unsigned byte.
class ShortText {
 public:
  static constexpr std::size_t kMax = 255;

  // A copy of the text, or nothing when it has more than 255 bytes.
  [[nodiscard]] static std::optional<ShortText> make(std::string_view text);
  // The empty text.
  [[nodiscard]] static ShortText empty() { return ShortText(); }

  [[nodiscard]] std::string_view text() const noexcept { return text_; }
  [[nodiscard]] std::uint8_t length() const noexcept {
    return static_cast<std::uint8_t>(text_.size());
  }
  // Compared by bytes.
  friend bool operator==(const ShortText&, const ShortText&) = default;
  friend auto operator<=>(const ShortText& a, const ShortText& b) noexcept {
    return a.text_ <=> b.text_;
  }

 private:
  ShortText() = default;
  explicit ShortText(std::string_view text) : text_(text) {}
  std::string text_;
};

// A growing run of bytes.
class Writer {
 public:
  // Appends the bytes unchanged, with no tag and no length.
  Writer& bytes(ByteView data) {
    out_.insert(out_.end(), data.begin(), data.end());
    return *this;
  }
  [[nodiscard]] const Bytes& written() const noexcept { return out_; }

 private:
  Bytes out_;
};

}  // namespace orvale::catalog::wire

// The error types that DecodeError wraps are declared here, in their own
// modules' namespaces, so that every catalog header can hold a DecodeError;
// their texts are made in their modules.

namespace orvale::catalog::address {

// Why a text is not a Monero address.
struct AddressError {
  enum class Kind : std::uint8_t {
    BadLength,     // count: the length in bytes
    BadCharacter,  // character: the first character outside Base58
  };
  Kind kind;
  std::size_t count = 0;     // BadLength
  char32_t character = 0;    // BadCharacter

  // E.g. "a Monero address has 95 or 106 characters, this one has 96".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const AddressError&, const AddressError&) = default;
};

}  // namespace orvale::catalog::address

namespace orvale::catalog::entry {

// Why a text is not an aspect.
struct AspectError {
  enum class Kind : std::uint8_t {
    NotAspect,  // text: the whole input, untrimmed
    ZeroSide,
  };
  Kind kind;
  std::string text;  // NotAspect

  [[nodiscard]] std::string message() const;
  friend bool operator==(const AspectError&, const AspectError&) = default;
};

// Why a listing or one of its values cannot be made.
struct EntryError {
  enum class Kind : std::uint8_t {
    EmptyTitle,
    LongTitle,           // size: the title's bytes
    TitleSpace,          // text: the title
    TitleControl,        // text: the title
    Aspect,              // aspect
    LongDescription,     // size: bytes, each line feed counted twice
    DescriptionControl,
    NotTag,              // text: the trimmed text without its leading "#"
    TooManyTags,         // size: the count
    DuplicateTag,
    TitleMismatch,
    NotCover,            // text
    NotLobbyStore,       // text
  };
  Kind kind;
  std::string text;
  std::size_t size = 0;
  AspectError aspect{AspectError::Kind::ZeroSide, {}};  // Aspect only

  // E.g. "the title has 121 bytes, at most 120 are allowed".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const EntryError&, const EntryError&) = default;
};

}  // namespace orvale::catalog::entry

namespace orvale::catalog::work {

// Why a work cannot be made.
struct WorkError {
  enum class Kind : std::uint8_t {
    NotFile,        // text: the file name
    PageNotIndex,   // text: the file name
    NotWebAddress,  // text: the address
    UnknownKind,    // number: 6 to 255
  };
  Kind kind;
  std::string text;
  std::uint8_t number = 0;

  // E.g. "unknown kind of work 9".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const WorkError&, const WorkError&) = default;
};

}  // namespace orvale::catalog::work

namespace orvale::catalog::wire {

// Why a catalog value could not be read from fields.
struct DecodeError {
  struct Truncated {
    friend bool operator==(const Truncated&, const Truncated&) = default;
  };
  struct NotUtf8 {
    friend bool operator==(const NotUtf8&, const NotUtf8&) = default;
  };
  std::variant<Truncated, NotUtf8, fields::FieldError, entry::EntryError, address::AddressError,
               work::WorkError>
      error;

  // The field error's own text, or a lead-in and the wrapped error's text:
  // "invalid entry: ", "invalid support address: ", "invalid work: ".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

}  // namespace orvale::catalog::wire
