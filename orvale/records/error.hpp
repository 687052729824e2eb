// The one error type of records, store parameters and record stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvale::records::error {

// The limits that the error texts name.
inline constexpr std::size_t kMaxName = 255;
inline constexpr std::size_t kMaxSlot = 255;
inline constexpr std::size_t kMaxBody = 65536;
inline constexpr std::size_t kMaxRules = 16;

struct StoreError {
  enum class Kind : std::uint8_t {
    Parameters,        // bytes that are not store parameters
    Name,              // a store name outside 1..255 bytes
    Cap,               // a cap of 0
    Slot,              // a slot or rule prefix over 255 bytes
    Body,              // a body over 65536 bytes
    Truncated,         // the data ends inside a record
    InvalidAuthor,     // an author that is not a curve point
    BadSignature,      // the signature does not verify for the store
    InsufficientWork,  // the proof of work is below the slot's bits
    NotTheOwner,       // an owner store and another author
    Summary,           // a summary length that is not a multiple of 32
  };
  Kind kind;

  // The display text, e.g. "a slot has at most 255 bytes".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const StoreError&, const StoreError&) = default;
};

}  // namespace orvale::records::error

namespace orvale::records {
using error::StoreError;
}
