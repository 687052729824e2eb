// The identity link over a node session: the identity delegate registered
// and asked (identity protocol 2) for the player's permission and public
// key; then records signed by the delegate and record stores read from and
// written to the node.
//
//   auto link = Link::open_with(std::move(*node), config, node_in_use, false);
//   auto [store, exists] = link->fetch(params).value();
//   auto record = link->sign(unsigned_record, params);
//   link->add(params, exists, *record);
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvale/identity_protocol/protocol.hpp"
#include "orvale/play/config.hpp"
#include "orvale/play/node.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/store.hpp"

namespace orvale::play::link {

using node::Node;
using node::NodeError;

// The tag byte under which the delegate signs record statements.
inline constexpr std::uint8_t kRecordTagByte = records::record::kRecordPurpose + 1;

inline constexpr std::string_view kPermissionNotice =
    "orvale: asking your Freenet node to let this game use your orvale identity for trophies: "
    "press Allow in the permission prompt of your node (open /permission/pending on it if no "
    "prompt shows)";

struct LinkError {
  enum class Kind : std::uint8_t { Node, Settings, Unreadable, Refused, Denied, Unexpected, Store };
  Kind kind = Kind::Node;
  NodeError node;                            // Node
  SettingsError settings;                    // Settings
  identity_protocol::protocol::ProtocolError protocol;  // Unreadable
  std::string text;                          // Refused, Denied, Unexpected
  records::StoreError store{records::StoreError::Kind::BadSignature};  // Store

  [[nodiscard]] std::string message() const;
};

// A store as fetched: made empty (exists = false) when the node lacks it.
struct Fetched {
  records::Store store;
  bool exists = false;
};

// A store's records as fetched, read one after another without a check:
// empty (exists = false) when the node lacks the store.
struct FetchedRecords {
  std::vector<records::Record> records;
  bool exists = false;
};

// The identity delegate of a module, with empty parameters.
[[nodiscard]] Delegate delegate_container(Bytes module);
// Unexpected, with the answer's debug text.
[[nodiscard]] LinkError unexpected(const identity_protocol::protocol::Response& answer);
// One envelope (with the pass, persona 0) and the delegate's decoded answer;
// a Refused answer is LinkError Refused.
[[nodiscard]] std::expected<identity_protocol::protocol::Response, LinkError> ask(
    Node& node, const DelegateKey& delegate, const Pass& pass,
    identity_protocol::protocol::request::Any request);

class Link {
 public:
  // The pass for the node (Settings on failure), then open.
  [[nodiscard]] static std::expected<Link, LinkError> open_with(Node node, const Config& config,
                                                                const NodeInUse& node_in_use,
                                                                bool with_token,
                                                                std::ostream& notices);
  // Registers the delegate, asks the permission probe (and the join after
  // NotJoined, writing the notice line), then the public key. On failure
  // the session is dropped without a close request.
  [[nodiscard]] static std::expected<Link, LinkError> open(Node node, const Contracts& contracts,
                                                           const Pass& pass, std::ostream& notices);

  // The delegate's signature over the record's statement for the store.
  [[nodiscard]] std::expected<records::Record, LinkError> sign(
      const records::UnsignedRecord& record, const records::StoreParameters& params);
  [[nodiscard]] std::expected<Fetched, LinkError> fetch(const records::StoreParameters& params);
  // The same state read record by record, unchecked, for a reader that
  // admits records one by one; a state that does not read as records is
  // Store.
  [[nodiscard]] std::expected<FetchedRecords, LinkError> fetch_records(
      const records::StoreParameters& params);
  // An update with the record as delta when the store exists, else a put
  // with the record as the whole state.
  [[nodiscard]] std::expected<void, LinkError> add(const records::StoreParameters& params,
                                                   bool exists, const records::Record& record);
  [[nodiscard]] Contract contract(const records::StoreParameters& params) const;
  void close() &&;

  [[nodiscard]] const identity::keys::PublicKey& player() const noexcept { return player_; }
  [[nodiscard]] const DelegateKey& delegate() const noexcept { return delegate_; }

 private:
  Link(Node node, SharedCode records, DelegateKey delegate, const Pass& pass,
       const identity::keys::PublicKey& player)
      : node_(std::move(node)), records_(std::move(records)), delegate_(delegate), pass_(pass),
        player_(player) {}

  Node node_;
  SharedCode records_;
  DelegateKey delegate_;
  Pass pass_;
  identity::keys::PublicKey player_;
};

}  // namespace orvale::play::link

namespace orvale::play::reader {

// The instance id of the store's contract, computed locally.
[[nodiscard]] Hash32 store_id(const Contracts& contracts, const records::StoreParameters& params);

struct ReadError {
  enum class Kind : std::uint8_t { Failed, Store };
  Kind kind = Kind::Failed;
  std::string text;
  records::StoreError store{records::StoreError::Kind::Truncated};
  [[nodiscard]] std::string message() const;
};

}  // namespace orvale::play::reader

namespace orvale::play::writer {

struct WriteError {
  enum class Kind : std::uint8_t { Settings, Denied, Failed };
  Kind kind = Kind::Failed;
  SettingsError settings;
  std::string text;
  [[nodiscard]] std::string message() const;

  // Settings keeps its error, Denied and the rest keep the link error's text.
  [[nodiscard]] static WriteError from(const link::LinkError& error);
};

}  // namespace orvale::play::writer
