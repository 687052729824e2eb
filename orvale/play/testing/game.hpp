// A game in the catalog for the achievement client's tests: its publisher,
// achievements, a Config over a settings directory, works records and the
// player's own store on an emulated node.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/testing/time_scale.hpp"
#include "orvale/catalog/entry.hpp"
#include "orvale/catalog/work.hpp"
#include "orvale/catalog/works.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/link.hpp"
#include "orvale/play/testing/peer.hpp"
#include "orvale/profile/own_store.hpp"
#include "orvale/records/store.hpp"
#include "orvale/records/testing.hpp"

namespace orvale::play::testing::game {

using namespace std::chrono_literals;

inline const identity::keys::SecretKey kPublisher = records::testing::secret_key(1);
constexpr std::string_view kList =
    "first-spark | First Spark | Gather your first light mote.\n"
    "new-life | New Life | Watch a fish be born.\n"
    "guardian | Guardian | Keep the young safe.\n";

inline Contracts example_contracts() {
  return Contracts::make(to_bytes("records module"), to_bytes("identity module")).value();
}

inline Config base_config(const std::filesystem::path& dir, std::string_view title = "Murkmere") {
  auto game = GameRef::make("main", kPublisher.public_key().to_string(), title).value();
  return Config::make(std::move(game), kList, example_contracts())
      .value()
      .directory_override(dir)
      .connect_within(base::testing::scaled(1s))
      .answer_within(base::testing::scaled(2s))
      .retry_after(100ms);
}

// A works record by the author under the title with this body.
inline records::Record works_record(const identity::keys::SecretKey& author, std::string_view title,
                             const Bytes& body) {
  const auto params = catalog::works::works_parameters("main", kPublisher.public_key()).value();
  return records::testing::signed_record(author, params, title, 10, as_text(body));
}

// A hosted game's works body: the work's fields, then the listing's.
inline Bytes hosted_body(std::string_view title) {
  fields::FieldWriter w;
  std::array<std::uint8_t, 32> site{};
  site.fill(3);
  catalog::work::Work::page(site).write(w);
  catalog::entry::Listing::make(title, std::nullopt)->write(w);
  return w.finish();
}

// Puts the works store on the emulated node with these records.
inline void publish(EmulatedNode& node, const std::vector<records::Record>& records) {
  const auto params = catalog::works::works_parameters("main", kPublisher.public_key()).value();
  const Hash32 id = reader::store_id(example_contracts(), params);
  std::lock_guard lock(node.mutex);
  node.stores[Bytes(id.begin(), id.end())] = {params.encode(), records::store::encode_records(records)};
}

inline void publish_game(EmulatedNode& node) { publish(node, {works_record(kPublisher, "Murkmere", hosted_body("Murkmere"))}); }

inline records::StoreParameters own_params(const EmulatedNode& node) {
  return profile::own_store(node.secret.public_key()).value();
}

inline Bytes own_store_key(const EmulatedNode& node) {
  const Hash32 id = reader::store_id(example_contracts(), own_params(node));
  return Bytes(id.begin(), id.end());
}

// The records of the player's own store on the node.
inline std::vector<records::Record> own_records(EmulatedNode& node) {
  std::lock_guard lock(node.mutex);
  auto found = node.stores.find(own_store_key(node));
  if (found == node.stores.end()) return {};
  return records::store::read_records(found->second.second).value();
}

// A counter of the emulated node, read under its lock.
inline int count(EmulatedNode& node, int EmulatedNode::*field) {
  std::lock_guard lock(node.mutex);
  return node.*field;
}

}  // namespace orvale::play::testing::game
