/*
 * Computes a work's site address under each known site program by hashing the program's code hash,
 * the publisher's key and the work's name. SiteCodes keeps no cache: its methods hash anew on
 * every call. The order of codes carries meaning, since site_move takes the first address as its
 * target and the rest as the earlier ones.
 */
#include "orvale/catalog/site_address.hpp"

#include <algorithm>

#include "orvale/domain/tags.hpp"
#include "orvale/encoding/blake3.hpp"

namespace orvale::catalog::site_address {

SiteCode SiteCode::of(ByteView code) { return SiteCode{encoding::blake3::hash(code)}; }

GameKey SiteCode::address(const PublicKey& publisher, std::string_view work) const {
  encoding::blake3::Hasher h;
  h.update(bytes);
  h.update(publisher.bytes());
  h.update(ByteView(reinterpret_cast<const std::uint8_t*>(work.data()), work.size()));
  return GameKey{h.finalize()};
}

SiteCodes SiteCodes::defaults() {
  return SiteCodes{{SiteCode{domain::kSiteCodeCurrent}, SiteCode{domain::kSiteCodeEarlier}}};
}

std::vector<GameKey> SiteCodes::addresses(const PublicKey& publisher,
                                          std::string_view work) const {
  std::vector<GameKey> out;
  out.reserve(codes.size());
  for (const SiteCode& code : codes) out.push_back(code.address(publisher, work));
  return out;
}

bool SiteCodes::names(const PublicKey& publisher, std::string_view work,
                      const GameKey& key) const {
  return std::any_of(codes.begin(), codes.end(),
                     [&](const SiteCode& code) { return code.address(publisher, work) == key; });
}

std::optional<SiteMove> SiteCodes::site_move(const PublicKey& publisher, std::string_view work,
                                             std::string_view note) const {
  // With one code there is no earlier address to move from, and with none front() below would have
  // no element.
  if (codes.size() < 2) return std::nullopt;
  std::vector<GameKey> all = addresses(publisher, work);
  // Copied before the erase, which shifts the first earlier address to the front.
  const GameKey current = all.front();
  all.erase(all.begin());
  return SiteMove{std::string(work), std::string(note), std::move(all), publisher, current};
}

}  // namespace orvale::catalog::site_address
