/*
 * Maps each error kind to a fixed display text, filling in the size limits from the shared
 * constants so that the wording follows the limits when they change.
 */
#include "orvale/records/error.hpp"

#include <fmt/format.h>

namespace orvale::records::error {

std::string StoreError::message() const {
  switch (kind) {
    case Kind::Parameters: return "the parameters are not record store parameters";
    case Kind::Name: return fmt::format("a store name has 1 to {} bytes", kMaxName);
    case Kind::Cap: return "a store holds at least one record";
    case Kind::Slot: return fmt::format("a slot has at most {} bytes", kMaxSlot);
    case Kind::Body: return fmt::format("a body has at most {} bytes", kMaxBody);
    case Kind::Truncated: return "the data ends in the middle of a record";
    case Kind::InvalidAuthor: return "an author is not a valid public key";
    case Kind::BadSignature: return "a record is not signed by its author for this store";
    case Kind::InsufficientWork:
      return "a record carries less proof of work than the store requires";
    case Kind::NotTheOwner: return "the store takes records of its owner only";
    case Kind::Summary: return "the summary is not a list of record hashes";
  }
  // Reached only when kind holds a value outside the enumerators, for example after a cast; the
  // switch has no default, so a new kind without a case also ends here.
  return "unknown store error";
}

}  // namespace orvale::records::error
