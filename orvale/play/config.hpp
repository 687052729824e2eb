// The achievement client's configuration: the game in the catalog, the two
// modules the host hands over, the nodes to try and the settings they use.
//
//   auto game = GameRef::make("main", publisher_text, "Murkmere");
//   auto contracts = Contracts::make(records_wasm, identity_wasm);
//   auto config = Config::make(*game, achievements_text, *contracts);
//   for (const NodeInUse& node : config->candidates()) ...
//
// Nothing is cached: every query reads the settings files again.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "orvale/achievement/list.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/play/contract.hpp"
#include "orvale/play/settings.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/parameters.hpp"

namespace orvale::play {

using Duration = std::chrono::milliseconds;

// What building the configuration reports.
struct ConfigError {
  enum class Kind : std::uint8_t { Publisher, Catalog, EmptyTitle, List, Read, GitLfsPointer };
  Kind kind = Kind::EmptyTitle;
  std::string text;  // Publisher: the publisher text; GitLfsPointer: the file name
  identity::keys::KeyError key{};                                                 // Publisher
  records::StoreError store{records::StoreError::Kind::Name};                     // Catalog
  achievement::list::ListError list{};                                            // List
  std::filesystem::path path;                                                     // Read
  std::error_code error;                                                          // Read

  [[nodiscard]] std::string message() const;
};

// The game as the catalog knows it.
struct GameRef {
  records::StoreParameters works;  // the publisher's works store
  std::string title;               // never empty

  // Publisher first (a Base58 key), then an empty title, then the catalog
  // name (at most 249 bytes).
  [[nodiscard]] static std::expected<GameRef, ConfigError> make(std::string_view catalog,
                                                                std::string_view publisher,
                                                                std::string_view title);
};

// The records contract (shared code) and the identity delegate's module.
struct Contracts {
  SharedCode records;
  Bytes identity;

  // GitLfsPointer for a module that opens like a Git LFS pointer file,
  // the records contract tested first.
  [[nodiscard]] static std::expected<Contracts, ConfigError> make(ByteView records,
                                                                  ByteView identity);
};

enum class GuestUse : std::uint8_t {
  Ask = 0,     // a candidate, used once the player agreed (file or Agreed)
  Agreed = 1,  // the player agreed during this run
  Off = 2,     // never a candidate; addresses equal to it are dropped
};

enum class NodeKind : std::uint8_t { Fixed = 0, Remembered = 1, Own = 2, Guest = 3 };

// A candidate node: the address exactly as configured or read, and its role.
struct NodeInUse {
  std::string address;
  NodeKind kind = NodeKind::Own;

  // "playing through the node {}", "... your own node {}", "... the public
  // guest node {}".
  [[nodiscard]] std::string message() const;
  friend bool operator==(const NodeInUse&, const NodeInUse&) = default;
};

// The node-selection view of a Config, a plain copy.
struct NodeChoice {
  std::string local_node;
  std::string guest_node;
  std::optional<std::string> node;
  std::optional<std::string> user_token;
  std::optional<std::filesystem::path> directory_override;
  Duration connect_within{};
  Duration answer_within{};
  GuestUse guest = GuestUse::Ask;

  // Fixed alone, else remembered, own and guest with duplicates dropped.
  [[nodiscard]] std::vector<NodeInUse> candidates() const;
  // Ask becomes Agreed, then the consent file is written.
  [[nodiscard]] std::expected<void, SettingsError> allow_guest();
  [[nodiscard]] bool guest_agreed(const NodeInUse& node) const;
  // The token to connect with; never one for plain ws:// to another host.
  [[nodiscard]] std::expected<std::optional<std::string>, SettingsError> token_for(
      const NodeInUse& node) const;
  [[nodiscard]] std::expected<std::filesystem::path, SettingsError> directory() const;
};

class Config {
 public:
  // List when the achievements text does not parse; all else defaults.
  [[nodiscard]] static std::expected<Config, ConfigError> make(GameRef game,
                                                               std::string_view achievements,
                                                               Contracts contracts);

  // Setters: copy the text unchanged.
  [[nodiscard]] Config guest_node(std::string address) &&;
  [[nodiscard]] Config local_node(std::string address) &&;
  [[nodiscard]] Config node(std::string address) &&;
  [[nodiscard]] Config user_token(std::string token) &&;
  // Settings a host or a test may change.
  [[nodiscard]] Config directory_override(std::filesystem::path directory) &&;
  [[nodiscard]] Config connect_within(Duration bound) &&;
  [[nodiscard]] Config answer_within(Duration bound) &&;
  [[nodiscard]] Config retry_after(Duration wait) &&;
  [[nodiscard]] Config guest_off() &&;

  [[nodiscard]] const GameRef& game() const& noexcept { return game_; }
  [[nodiscard]] const achievement::list::AchievementList& achievements() const& noexcept {
    return achievements_;
  }
  [[nodiscard]] const Contracts& contracts() const& noexcept { return contracts_; }
  [[nodiscard]] const std::string& local_node() const& noexcept { return local_node_; }
  [[nodiscard]] const std::string& guest_node() const& noexcept { return guest_node_; }
  [[nodiscard]] const std::optional<std::string>& node() const& noexcept { return node_; }
  [[nodiscard]] const std::optional<std::string>& user_token() const& noexcept {
    return user_token_;
  }
  [[nodiscard]] Duration connect_within() const& noexcept { return connect_within_; }
  [[nodiscard]] Duration answer_within() const& noexcept { return answer_within_; }
  [[nodiscard]] Duration retry_after() const& noexcept { return retry_after_; }
  [[nodiscard]] GuestUse guest() const& noexcept { return guest_; }
  // The worker sets Agreed when the player agrees.
  void set_guest(GuestUse guest) noexcept { guest_ = guest; }

  [[nodiscard]] NodeChoice node_choice() const;
  [[nodiscard]] std::vector<NodeInUse> candidates() const;
  [[nodiscard]] bool guest_agreed(const NodeInUse& node) const;
  [[nodiscard]] std::expected<std::optional<std::string>, SettingsError> token_for(
      const NodeInUse& node) const;
  // The settings directory, then load_or_make_pass for the node's address.
  [[nodiscard]] std::expected<Pass, SettingsError> pass_for(const NodeInUse& node,
                                                            bool with_token) const;
  [[nodiscard]] std::expected<std::filesystem::path, SettingsError> directory() const;

 private:
  Config(GameRef game, achievement::list::AchievementList achievements, Contracts contracts)
      : game_(std::move(game)), achievements_(std::move(achievements)),
        contracts_(std::move(contracts)) {}

  GameRef game_;
  achievement::list::AchievementList achievements_;
  Contracts contracts_;
  std::string local_node_ = "ws://127.0.0.1:7509";
  std::string guest_node_{kGuestNode};
  std::optional<std::string> node_;
  std::optional<std::string> user_token_;
  std::optional<std::filesystem::path> directory_override_;
  Duration connect_within_ = std::chrono::seconds(5);
  Duration answer_within_ = std::chrono::seconds(120);
  Duration retry_after_ = std::chrono::seconds(30);
  GuestUse guest_ = GuestUse::Ask;
};

}  // namespace orvale::play
