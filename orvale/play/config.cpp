/*
 * Checks what the game supplies and decides which nodes to try, in what order and with which
 * token. GameRef::make and Contracts::make validate their parts, Config::make joins them with the
 * parsed achievement list, and the chained setters adjust the result. Config then answers node
 * questions through a NodeChoice built anew from its fields on each call. Agreement given on one
 * NodeChoice therefore stays in that object, and reaches others only through the record in the
 * settings directory.
 */
#include "orvale/play/config.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "orvale/catalog/works.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::play {

// Each kind reads only the fields that its maker filled in, so a new kind needs both a case here
// and the matching assignments where it is raised.
std::string ConfigError::message() const {
  switch (kind) {
    case Kind::Publisher:
      return fmt::format("the publisher {} is not an orvale public key: {}",
                         encoding::quoted_text(text), key.message());
    case Kind::Catalog: return fmt::format("the catalog name is unusable: {}", store.message());
    case Kind::EmptyTitle: return "the game title is empty";
    case Kind::List: return list.message();
    case Kind::Read: return fmt::format("cannot read {}: {}", path.string(), error.message());
    case Kind::GitLfsPointer:
      return fmt::format(
          "{} is a Git LFS pointer, not the contract build; fetch the real file with `git lfs "
          "pull` or copy it from a checkout of orvale",
          text);
  }
  return {};
}

namespace {

// Sets the kind alone; the caller adds the fields that message() reads for it.
ConfigError config_error(ConfigError::Kind kind) {
  ConfigError error;
  error.kind = kind;
  return error;
}

}  // namespace

// The checks run in the order key, title, catalog, and the first failure is returned. The catalog
// check comes last because it needs the parsed key.
std::expected<GameRef, ConfigError> GameRef::make(std::string_view catalog,
                                                  std::string_view publisher,
                                                  std::string_view title) {
  auto key = identity::keys::PublicKey::from_str(publisher);
  if (!key) {
    ConfigError error = config_error(ConfigError::Kind::Publisher);
    error.text = std::string(publisher);
    error.key = key.error();
    return std::unexpected(error);
  }
  if (title.empty()) return std::unexpected(config_error(ConfigError::Kind::EmptyTitle));
  auto works = catalog::works::works_parameters(catalog, *key);
  if (!works) {
    ConfigError error = config_error(ConfigError::Kind::Catalog);
    error.store = works.error();
    return std::unexpected(error);
  }
  return GameRef{std::move(*works), std::string(title)};
}

namespace {

// The opening of a Git LFS pointer file's first line, up to the tool's name.
constexpr std::string_view kLfsOpening = "version https://git-lfs";
static_assert(kLfsOpening.size() == 23);

bool is_lfs_pointer(ByteView module) {
  // The size test must come first, since first() needs that many bytes; a shorter or empty module
  // is simply not a pointer.
  return module.size() >= kLfsOpening.size() &&
         as_text(module.first(kLfsOpening.size())) == kLfsOpening;
}

}  // namespace

// Looks only for pointer files; other content is accepted as it is. Records are tested first, so
// when both are pointers the error names that module. The bytes are copied, so the caller's views
// may end after the call, and copies of Contracts share one ContractCode.
std::expected<Contracts, ConfigError> Contracts::make(ByteView records, ByteView identity) {
  for (const auto& [module, name] :
       {std::pair{records, "orvale_records_contract.wasm"},
        std::pair{identity, "orvale_identity_delegate.wasm"}}) {
    if (is_lfs_pointer(module)) {
      ConfigError error = config_error(ConfigError::Kind::GitLfsPointer);
      error.text = name;
      return std::unexpected(error);
    }
  }
  return Contracts{std::make_shared<const ContractCode>(
                       ContractCode::from(Bytes(records.begin(), records.end()))),
                   Bytes(identity.begin(), identity.end())};
}

std::string NodeInUse::message() const {
  switch (kind) {
    case NodeKind::Fixed:
    case NodeKind::Remembered: return fmt::format("playing through the node {}", address);
    case NodeKind::Own: return fmt::format("playing through your own node {}", address);
    case NodeKind::Guest: return fmt::format("playing through the public guest node {}", address);
  }
  return {};
}

std::expected<std::filesystem::path, SettingsError> NodeChoice::directory() const {
  return files::config_directory(directory_override);
}

// Builds the list in order of preference: remembered, own, guest. A fixed node replaces it
// entirely and keeps its kind, even if its address is the guest's.
std::vector<NodeInUse> NodeChoice::candidates() const {
  if (node) return {NodeInUse{*node, NodeKind::Fixed}};
  std::vector<NodeInUse> entries;
  // A missing directory or unreadable entry only drops the remembered node; the others are still
  // offered.
  if (auto dir = directory()) {
    if (auto remembered = files::read_remembered(*dir)) {
      entries.push_back({std::move(*remembered), NodeKind::Remembered});
    }
  }
  entries.push_back({local_node, NodeKind::Own});
  if (guest != GuestUse::Off) entries.push_back({guest_node, NodeKind::Guest});

  const std::string_view guest_bare = files::without_trailing_slashes(guest_node);
  std::vector<NodeInUse> accepted;
  for (NodeInUse& entry : entries) {
    const std::string_view bare = files::without_trailing_slashes(entry.address);
    const bool duplicate = std::any_of(accepted.begin(), accepted.end(), [&](const NodeInUse& a) {
      return files::without_trailing_slashes(a.address) == bare;
    });
    if (duplicate) continue;
    // The guest's address is treated as the guest wherever it came from. Remembering it neither
    // gets round GuestUse::Off nor escapes the guest's token rules.
    if (bare == guest_bare) {
      if (guest == GuestUse::Off) continue;
      entry.kind = NodeKind::Guest;
    }
    // `bare` points into entry.address, so this move has to be the last step.
    accepted.push_back(std::move(entry));
  }
  return accepted;
}

// Acts only in the Ask state; with Off it returns success and changes nothing. The agreement is
// set before the write, so it holds for this object even when recording it fails and an error is
// returned.
std::expected<void, SettingsError> NodeChoice::allow_guest() {
  if (guest != GuestUse::Ask) return {};
  guest = GuestUse::Agreed;
  auto dir = directory();
  if (!dir) return std::unexpected(dir.error());
  return files::record_guest_consent(*dir, guest_node);
}

bool NodeChoice::guest_agreed(const NodeInUse& node_in_use) const {
  if (guest == GuestUse::Agreed) return true;
  auto dir = directory();
  // A directory that cannot be found counts as no consent.
  return dir && files::guest_consented(*dir, node_in_use.address);
}

// An empty optional means connecting without a token; an error means that the settings could not
// be used.
std::expected<std::optional<std::string>, SettingsError> NodeChoice::token_for(
    const NodeInUse& node_in_use) const {
  // A token never travels in the clear to another host.
  if (files::is_remote_plain_ws(node_in_use.address)) return std::optional<std::string>{};
  switch (node_in_use.kind) {
    case NodeKind::Fixed: return user_token;
    case NodeKind::Remembered: {
      // A token set by the user takes precedence over the one saved for this address.
      if (user_token) return user_token;
      auto dir = directory();
      if (!dir) return std::unexpected(dir.error());
      return files::load_token(*dir, node_in_use.address);
    }
    case NodeKind::Own: return std::optional<std::string>{};
    // The user's token is not used for the guest node; one is kept per address and made on first
    // need.
    case NodeKind::Guest: {
      auto dir = directory();
      if (!dir) return std::unexpected(dir.error());
      auto token = files::load_or_make_token(*dir, node_in_use.address);
      if (!token) return std::unexpected(token.error());
      return std::optional<std::string>(std::move(*token));
    }
  }
  return std::optional<std::string>{};
}

// Only the list can fail here, as the game and contracts were checked by their own make functions.
std::expected<Config, ConfigError> Config::make(GameRef game, std::string_view achievements,
                                                Contracts contracts) {
  auto list = achievement::list::AchievementList::parse(achievements);
  if (!list) {
    ConfigError error = config_error(ConfigError::Kind::List);
    error.list = list.error();
    return std::unexpected(error);
  }
  return Config(std::move(game), std::move(*list), std::move(contracts));
}

// This and the following setters consume the Config and return it, so they chain on a temporary; a
// named Config needs std::move.
Config Config::guest_node(std::string address) && {
  guest_node_ = std::move(address);
  return std::move(*this);
}
Config Config::local_node(std::string address) && {
  local_node_ = std::move(address);
  return std::move(*this);
}
Config Config::node(std::string address) && {
  node_ = std::move(address);
  return std::move(*this);
}
Config Config::user_token(std::string token) && {
  user_token_ = std::move(token);
  return std::move(*this);
}
Config Config::directory_override(std::filesystem::path directory) && {
  directory_override_ = std::move(directory);
  return std::move(*this);
}
Config Config::connect_within(Duration bound) && {
  connect_within_ = bound;
  return std::move(*this);
}
Config Config::answer_within(Duration bound) && {
  answer_within_ = bound;
  return std::move(*this);
}
Config Config::retry_after(Duration wait) && {
  retry_after_ = wait;
  return std::move(*this);
}
Config Config::guest_off() && {
  guest_ = GuestUse::Off;
  return std::move(*this);
}

NodeChoice Config::node_choice() const {
  // The values are matched to NodeChoice's members by position. Swapping the two addresses would
  // still compile, so keep this order in step with the struct.
  return NodeChoice{local_node_,          guest_node_,     node_,          user_token_,
                    directory_override_, connect_within_, answer_within_, guest_};
}

std::vector<NodeInUse> Config::candidates() const { return node_choice().candidates(); }

bool Config::guest_agreed(const NodeInUse& node_in_use) const {
  return node_choice().guest_agreed(node_in_use);
}

std::expected<std::optional<std::string>, SettingsError> Config::token_for(
    const NodeInUse& node_in_use) const {
  return node_choice().token_for(node_in_use);
}

std::expected<Pass, SettingsError> Config::pass_for(const NodeInUse& node_in_use,
                                                    bool with_token) const {
  auto dir = directory();
  if (!dir) return std::unexpected(dir.error());
  return files::load_or_make_pass(*dir, node_in_use.address, with_token);
}

std::expected<std::filesystem::path, SettingsError> Config::directory() const {
  // Uses the same lookup as NodeChoice::directory, so passes and tokens end up in one place.
  return files::config_directory(directory_override_);
}

}  // namespace orvale::play
