// Fuzz entry for the catalog's readers: work and listing fields, asset link
// texts, split_addresses and works-store states. Besides not crashing,
// everything read must write back to a value that reads the same, and the
// pieces of a cut text must join to the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "orvale/catalog/asset_reference.hpp"
#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/kind.hpp"
#include "orvale/catalog/listed.hpp"
#include "orvale/catalog/work.hpp"
#include "orvale/catalog/works.hpp"
#include "orvale/fields/fields.hpp"
#include "orvale/identity/keys.hpp"

namespace {

using namespace orvale;
using namespace orvale::catalog;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The works store the committed corpus states are signed for: catalog
// "fuzz", the publisher of seed 1 in every byte.
const records::StoreParameters& fuzz_works() {
  static const records::StoreParameters params = [] {
    identity::keys::Seed seed;
    seed.fill(1);
    return works::works_parameters("fuzz", identity::keys::SecretKey::from_seed(seed).public_key())
        .value();
  }();
  return params;
}

void work_and_listing(ByteView input) {
  const auto body = fields::Fields::read(input);
  if (!body) return;
  const auto work = work::Work::read(*body);
  const auto listing = entry::Listing::read(*body);
  if (work) {
    fields::FieldWriter w;
    work->write(w);
    const Bytes again = w.finish();
    const auto read = fields::Fields::read(again);
    require(read && (work->is_moved() ? read->entries().empty() : work::Work::read(*read) == work));
  }
  if (listing) {
    fields::FieldWriter w;
    listing->write(w);
    const Bytes again = w.finish();
    const auto read = fields::Fields::read(again);
    require(read && entry::Listing::read(*read) == listing);
  }
}

void link_text(std::string_view text) {
  const auto link = asset_reference::AssetLink::from_str(text);
  if (!link) {
    (void)link.error().message();
    return;
  }
  const std::string canonical = link->to_string();
  require(asset_reference::AssetLink::from_str(canonical) == link);
  (void)link->embedded();
  (void)link->node_urls("wss://node/", site_address::SiteCodes::defaults(), true);
}

void cut(std::string_view text) {
  std::string joined;
  for (const auto& piece : work::split_addresses(text)) {
    if (const auto* plain = std::get_if<std::string_view>(&piece)) {
      require(!plain->empty());
      joined += *plain;
    } else {
      joined += std::get<work::WebAddress>(piece).text();
    }
  }
  require(joined == text);
}

void state(ByteView input) {
  const auto decoded = works::Works::decode(fuzz_works(), input);
  if (!decoded) return;
  for (const auto& [title, e] : decoded->entries()) {
    require(e.listing.title() == title);
    require(e.slot_bytes().size() == 33 + title.size());
    (void)kind::kind_of(e);
    (void)e.sites(site_address::SiteCodes::defaults());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  work_and_listing(input);
  link_text(text);
  cut(text);
  state(input);
  (void)listed::SlotName::from_str(text);
  (void)entry::Tag::from_str(text);
  (void)entry::Aspect::from_str(text);
  return 0;
}
