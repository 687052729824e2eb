/*
 * Builds, encodes and decodes references to works and follows the links between them. decode ends
 * in make, so a decoded reference has passed the same title check as a new one. WorkLinks only
 * looks things up in its two maps, and chain walks the successors one at a time until a stop.
 */
#include "orvale/catalog/link.hpp"

#include <algorithm>

#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/listed.hpp"
#include "orvale/fields/fields.hpp"

namespace orvale::catalog::link {

std::optional<WorkRef> WorkRef::make(const PublicKey& publisher, std::string_view title) {
  auto checked = entry::checked_title(title);
  if (!checked) return std::nullopt;
  return WorkRef(publisher, std::move(*checked));
}

WorkRef WorkRef::of(const listed::Entry& entry) {
  // A listing's title has passed the title check.
  return WorkRef(entry.publisher, *wire::ShortText::make(entry.listing.title()));
}

Bytes WorkRef::encode() const {
  fields::FieldWriter w;
  w.bytes(1, publisher_.bytes()).text(2, title());
  return w.finish();
}

std::optional<WorkRef> WorkRef::decode(ByteView bytes) {
  const auto body = fields::Fields::read(bytes);
  if (!body) return std::nullopt;
  const auto key_bytes = body->get(1);
  if (!key_bytes || key_bytes->size() != 32) return std::nullopt;
  const auto key = PublicKey::from_bytes(*key_bytes);
  if (!key) return std::nullopt;
  const auto title = body->text(2);
  // The outer test catches a title that is not UTF-8, the inner one a body without field 2.
  if (!title || !*title) return std::nullopt;
  return make(*key, **title);
}

std::optional<WorkRef> WorkLinks::successor(const WorkRef& ref) const {
  const auto it = successors.find(ref);
  if (it == successors.end()) return std::nullopt;
  return it->second;
}

std::optional<WorkRef> WorkLinks::origin(const WorkRef& ref) const {
  const auto it = origins.find(ref);
  if (it == origins.end()) return std::nullopt;
  return it->second;
}

bool WorkLinks::supersedes(const listed::Entry& entry) const {
  return successors.contains(WorkRef::of(entry));
}

WorkChain WorkLinks::chain(const WorkRef& start) const {
  WorkChain chain{{start}, start, ChainEnd::Open};
  while (true) {
    const auto it = successors.find(chain.latest);
    if (it == successors.end()) {
      chain.end = ChainEnd::Open;
      break;
    }
    // With links from A to B and from B to A, the walk collects A and B, then stops here with B as
    // latest. This test comes before the size test, so a loop that closes at 17 works still ends
    // as Loop.
    if (std::find(chain.works.begin(), chain.works.end(), it->second) != chain.works.end()) {
      chain.end = ChainEnd::Loop;
      break;
    }
    // Tested after the successor lookup, so 17 works whose last has no successor still end as
    // Open.
    if (chain.works.size() >= WorkChain::kMaxWorks) {
      chain.end = ChainEnd::TooLong;
      break;
    }
    chain.works.push_back(it->second);
    chain.latest = it->second;
  }
  return chain;
}

}  // namespace orvale::catalog::link
