/*
 * Opens an identity link over a node session, then uses it to sign records and to read and write
 * record stores. Link::open_with obtains the pass and hands over to Link::open, which runs the
 * delegate exchange through ask and keeps the node, delegate key and pass that sign needs later.
 * The exists flag from fetch or fetch_records goes back into add, where it chooses between update
 * and put. Failures of the node, settings, protocol and stores all become LinkError, which
 * WriteError::from narrows for writers.
 */
#include "orvale/play/link.hpp"

#include <fmt/format.h>
#include <ostream>

namespace orvale::play::link {

namespace protocol = identity_protocol::protocol;

// The kind decides which field is read; the other fields hold defaults, so a new kind needs both a
// case here and a place that fills its field.
std::string LinkError::message() const {
  switch (kind) {
    case Kind::Node: return node.message();
    case Kind::Settings: return settings.message();
    case Kind::Unreadable:
      return fmt::format("the identity delegate answered something unreadable: {}", protocol.message());
    case Kind::Refused: return fmt::format("the identity delegate refused: {}", text);
    case Kind::Denied:
      return fmt::format("your node did not let this game use your identity ({}); it will not ask again", text);
    case Kind::Unexpected:
      return fmt::format("the identity delegate answered {} where another answer was expected", text);
    case Kind::Store: return store.message();
  }
  return {};
}

namespace {

LinkError node_error(NodeError error) {
  LinkError out;
  out.kind = LinkError::Kind::Node;
  out.node = std::move(error);
  return out;
}

LinkError text_error(LinkError::Kind kind, std::string text) {
  LinkError out;
  out.kind = kind;
  out.text = std::move(text);
  return out;
}

LinkError store_error(records::StoreError error) {
  LinkError out;
  out.kind = LinkError::Kind::Store;
  out.store = error;
  return out;
}

}  // namespace

Delegate delegate_container(Bytes module) { return Delegate::make(std::move(module)); }

LinkError unexpected(const protocol::Response& answer) {
  return text_error(LinkError::Kind::Unexpected, answer.debug_text());
}

// Success means that the delegate answered something decodable other than Refused. Whether the
// answer fits the request is left to the caller, which tests the variant and reports a mismatch
// through unexpected.
std::expected<protocol::Response, LinkError> ask(Node& node, const DelegateKey& delegate,
                                                 const Pass& pass, protocol::request::Any request) {
  protocol::Envelope envelope{pass, std::move(request)};
  auto payload = node.ask_delegate(delegate, envelope.encode());
  if (!payload) return std::unexpected(node_error(std::move(payload.error())));
  auto response = protocol::Response::decode(*payload);
  if (!response) {
    LinkError out;
    out.kind = LinkError::Kind::Unreadable;
    out.protocol = response.error();
    return std::unexpected(out);
  }
  // Refusals are turned into errors here, so callers look for them in the error and not among the
  // reply types.
  if (const auto* refused = std::get_if<protocol::reply::Refused>(&response->value)) {
    return std::unexpected(text_error(LinkError::Kind::Refused, refused->reason));
  }
  return std::move(*response);
}

std::expected<Link, LinkError> Link::open_with(Node node, const Config& config,
                                               const NodeInUse& node_in_use, bool with_token,
                                               std::ostream& notices) {
  // The pass comes first: if it fails, the node is dropped before the delegate is registered or
  // asked.
  auto pass = config.pass_for(node_in_use, with_token);
  if (!pass) {
    LinkError out;
    out.kind = LinkError::Kind::Settings;
    out.settings = pass.error();
    return std::unexpected(out);
  }
  return open(std::move(node), config.contracts(), *pass, notices);
}

std::expected<Link, LinkError> Link::open(Node node, const Contracts& contracts, const Pass& pass,
                                          std::ostream& notices) {
  const Delegate delegate = delegate_container(contracts.identity);
  // Registration precedes the first ask, which addresses the delegate by the key made here.
  if (auto registered = node.register_delegate(delegate); !registered) {
    return std::unexpected(node_error(std::move(registered.error())));
  }
  // The probe finds out whether a join is needed without prompting for one. NotJoined leads to the
  // join; other decoded answers go straight on to the key request, and a refusal ends the open as
  // Refused.
  auto probe = ask(node, delegate.key, pass, protocol::request::PublicKey{0, true});
  if (!probe) return std::unexpected(probe.error());
  if (std::holds_alternative<protocol::reply::NotJoined>(probe->value)) {
    // Flushed before the join, because that call waits while the player has to act on the notice.
    notices << kPermissionNotice << '\n' << std::flush;
    auto joined = ask(node, delegate.key, pass, protocol::request::Join{});
    if (!joined) {
      LinkError& error = joined.error();
      // A refusal means Denied at this step alone; the probe, the key request and sign pass it on
      // as Refused.
      if (error.kind == LinkError::Kind::Refused) {
        return std::unexpected(text_error(LinkError::Kind::Denied, error.text));
      }
      // A player who never answers the prompt shows up as a node timeout, so it counts as a denial
      // too. The kind is tested first because the node field has meaning for that kind only.
      if (error.kind == LinkError::Kind::Node && error.node.kind == NodeError::Kind::Timeout) {
        return std::unexpected(
            text_error(LinkError::Kind::Denied, "no answer within " + node::bound_text(node.answer_bound())));
      }
      return std::unexpected(std::move(error));
    }
    // A join may be answered with the key itself, but that key is not used: the request below
    // fetches it on either path.
    if (!std::holds_alternative<protocol::reply::Joined>(joined->value) &&
        !std::holds_alternative<protocol::reply::PublicKey>(joined->value)) {
      return std::unexpected(unexpected(*joined));
    }
  }
  auto key = ask(node, delegate.key, pass, protocol::request::PublicKey{0, false});
  if (!key) return std::unexpected(key.error());
  const auto* public_key = std::get_if<protocol::reply::PublicKey>(&key->value);
  if (public_key == nullptr) return std::unexpected(unexpected(*key));
  // The records code is shared with the contracts value, not duplicated, and the link takes over
  // the node session.
  return Link(std::move(node), contracts.records, delegate.key, pass, public_key->key);
}

std::expected<records::Record, LinkError> Link::sign(const records::UnsignedRecord& record,
                                                     const records::StoreParameters& params) {
  // The statement covers the store parameters as well as the record, so a signature made for one
  // store does not fit another.
  auto answer = ask(node_, delegate_, pass_,
                    protocol::request::Sign{0, kRecordTagByte, record.statement(params)});
  if (!answer) return std::unexpected(answer.error());
  const auto* signature = std::get_if<protocol::reply::Signature>(&answer->value);
  if (signature == nullptr) return std::unexpected(unexpected(*answer));
  // The delegate's signature is not taken on faith: one that does not match the record's author
  // and this store comes back as a Store error.
  auto signed_record = record.signed_with(params, signature->signature);
  if (!signed_record) return std::unexpected(store_error(signed_record.error()));
  return std::move(*signed_record);
}

Contract Link::contract(const records::StoreParameters& params) const {
  return Contract::make(records_, params.encode());
}

std::expected<Fetched, LinkError> Link::fetch(const records::StoreParameters& params) {
  const Contract store_contract = contract(params);
  auto state = node_.get(store_contract.key.instance);
  if (!state) {
    // A store the node lacks is an ordinary result, not a failure: the caller gets an empty one
    // with exists false, and passing that flag to add makes the first write a put.
    if (state.error().kind == NodeError::Kind::Missing) return Fetched{records::Store(params), false};
    return std::unexpected(node_error(std::move(state.error())));
  }
  auto store = records::Store::decode(params, *state);
  if (!store) return std::unexpected(store_error(store.error()));
  return Fetched{std::move(*store), true};
}

// The parameters serve to find the contract here and play no part in reading the state, unlike in
// fetch, which decodes against them.
std::expected<FetchedRecords, LinkError> Link::fetch_records(const records::StoreParameters& params) {
  const Contract store_contract = contract(params);
  auto state = node_.get(store_contract.key.instance);
  if (!state) {
    if (state.error().kind == NodeError::Kind::Missing) return FetchedRecords{{}, false};
    return std::unexpected(node_error(std::move(state.error())));
  }
  auto read = records::store::read_records(*state);
  if (!read) return std::unexpected(store_error(read.error()));
  return FetchedRecords{std::move(*read), true};
}

std::expected<void, LinkError> Link::add(const records::StoreParameters& params, bool exists,
                                         const records::Record& record) {
  const Bytes bytes = record.encode();
  const Contract store_contract = contract(params);
  // An update names the contract by key, while a put hands over the whole contract because the
  // node does not have it yet. The same encoded record serves as delta or as first state.
  auto done = exists ? node_.update(store_contract.key, bytes) : node_.put(store_contract, bytes);
  if (!done) return std::unexpected(node_error(std::move(done.error())));
  return {};
}

// Callable on an rvalue only, as in std::move(link).close(), since the session is gone afterwards.
void Link::close() && { std::move(node_).close(); }

}  // namespace orvale::play::link

namespace orvale::play::reader {

// Must hash the same inputs as Contract::make does for key.instance, or readers would look for a
// store under another id than writers use.
Hash32 store_id(const Contracts& contracts, const records::StoreParameters& params) {
  return derive_key(contracts.records->code_hash, params.encode());
}

std::string ReadError::message() const { return kind == Kind::Store ? store.message() : text; }

}  // namespace orvale::play::reader

namespace orvale::play::writer {

std::string WriteError::message() const { return kind == Kind::Settings ? settings.message() : text; }

WriteError WriteError::from(const link::LinkError& error) {
  WriteError out;
  if (error.kind == link::LinkError::Kind::Settings) {
    out.kind = Kind::Settings;
    out.settings = error.settings;
  } else {
    // Node, Unreadable, Refused, Unexpected and Store all become Failed; Denied stays apart so
    // that a writer can tell the player's answer from a fault.
    out.kind = error.kind == link::LinkError::Kind::Denied ? Kind::Denied : Kind::Failed;
    out.text = error.message();
  }
  return out;
}

}  // namespace orvale::play::writer
