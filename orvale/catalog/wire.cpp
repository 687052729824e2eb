/*
 * Makes length-limited texts and turns a read error into a message, with a lead-in before some
 * wrapped errors.
 */
#include "orvale/catalog/wire.hpp"

namespace orvale::catalog::wire {

std::optional<ShortText> ShortText::make(std::string_view text) {
  // The limit keeps length() exact, since it narrows the size to one byte: 256 would become 0.
  if (text.size() > kMax) return std::nullopt;
  return ShortText(text);
}

namespace {

// std::visit needs an overload for each alternative of DecodeError::error; a new alternative
// without one does not compile.
struct Message {
  std::string operator()(const DecodeError::Truncated&) const {
    return "the data ends in the middle of a value";
  }
  std::string operator()(const DecodeError::NotUtf8&) const {
    return "a text field is not valid UTF-8";
  }
  std::string operator()(const fields::FieldError& e) const { return e.message(); }
  std::string operator()(const entry::EntryError& e) const {
    return "invalid entry: " + e.message();
  }
  std::string operator()(const address::AddressError& e) const {
    return "invalid support address: " + e.message();
  }
  std::string operator()(const work::WorkError& e) const { return "invalid work: " + e.message(); }
};

}  // namespace

std::string DecodeError::message() const { return std::visit(Message{}, error); }

}  // namespace orvale::catalog::wire
