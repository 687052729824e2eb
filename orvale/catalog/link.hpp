// References between works, and the links among works that replace one
// another.
//
//   auto ref = WorkRef::make(publisher, "Deep Water");   // none for a bad title
//   auto bytes = ref->encode();                            // field 1 key, field 2 title
//   auto chain = links.chain(*ref);                        // follows successors
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "orvale/catalog/wire.hpp"
#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"

namespace orvale::catalog::listed {
class Entry;
}

namespace orvale::catalog::link {

using identity::keys::PublicKey;

// A reference to one work: its publisher and its title (a valid title).
// Ordered by the publisher's bytes, then the title's bytes.
class WorkRef {
 public:
  // None when the title fails the title check.
  [[nodiscard]] static std::optional<WorkRef> make(const PublicKey& publisher,
                                                   std::string_view title);
  // The reference to an entry's work: its publisher and its title.
  [[nodiscard]] static WorkRef of(const listed::Entry& entry);

  // A field body: field 1 the publisher's 32 key bytes, field 2 the title.
  [[nodiscard]] Bytes encode() const;
  // The reference a body holds; none when the body does not read, field 1
  // is not a 32-byte key, field 2 is not UTF-8 text or not a valid title.
  [[nodiscard]] static std::optional<WorkRef> decode(ByteView bytes);

  [[nodiscard]] const PublicKey& publisher() const noexcept { return publisher_; }
  [[nodiscard]] std::string_view title() const noexcept { return title_.text(); }

  friend bool operator==(const WorkRef&, const WorkRef&) = default;
  friend auto operator<=>(const WorkRef& a, const WorkRef& b) noexcept {
    if (const auto c = a.publisher_ <=> b.publisher_; c != 0) return c;
    return a.title_ <=> b.title_;
  }

 private:
  WorkRef(const PublicKey& publisher, wire::ShortText title)
      : publisher_(publisher), title_(std::move(title)) {}
  PublicKey publisher_;
  wire::ShortText title_;
};

// How following successors ended.
enum class ChainEnd : std::uint8_t {
  Open,     // the last reference has no successor
  Loop,     // a successor was already met
  TooLong,  // 17 references met and the last still has a successor
};

// The references met when following successors from a start.
struct WorkChain {
  static constexpr std::size_t kMaxWorks = 17;
  std::vector<WorkRef> works;  // the start first; 1 to 17
  WorkRef latest;              // the last reference reached
  ChainEnd end;
};

// The replacement links among works. Filled by its user: for each entry its
// reference with the listing's moved_to under successors and moved_from
// under origins.
struct WorkLinks {
  std::map<WorkRef, WorkRef> successors;  // work -> the work that replaces it
  std::map<WorkRef, WorkRef> origins;     // work -> the work it came from

  [[nodiscard]] std::optional<WorkRef> successor(const WorkRef& ref) const;
  [[nodiscard]] std::optional<WorkRef> origin(const WorkRef& ref) const;
  // Whether the entry's work has a successor.
  [[nodiscard]] bool supersedes(const listed::Entry& entry) const;
  // Follows successors from start, at most 17 references.
  [[nodiscard]] WorkChain chain(const WorkRef& start) const;
};

}  // namespace orvale::catalog::link
