// The achievement client's per-user settings files: user tokens per node,
// the app passes, the guest-node consent and the remembered node. Every
// write replaces the whole file atomically (a private temporary file in the
// same directory, synced and renamed over the target); files are 0600 in a
// directory created 0700.
//
//   auto dir = files::config_directory(std::nullopt);
//   auto pass = files::load_or_make_pass(*dir, "ws://127.0.0.1:7509", false);
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvale::play {

// The example guest node, also named in the BadNode text.
inline constexpr std::string_view kGuestNode = "wss://guest.orvale.example";

using Pass = std::array<std::uint8_t, 32>;

// What a settings operation reports.
struct SettingsError {
  enum class Kind : std::uint8_t {
    NoPlace,       // neither XDG_CONFIG_HOME nor HOME is usable
    Io,            // path, error
    Random,        // error
    BadToken,      // path
    BadNode,       // text
    NotInstalled,  // no client installed
  };
  Kind kind = Kind::NoPlace;
  std::filesystem::path path;  // Io, BadToken
  std::error_code error;       // Io, Random
  std::string text;            // BadNode: the address as given

  [[nodiscard]] std::string message() const;
  friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

namespace files {

// The override when given; else $XDG_CONFIG_HOME/orvale; else
// $HOME/.config/orvale. Empty or relative values are passed over.
[[nodiscard]] std::expected<std::filesystem::path, SettingsError> config_directory(
    const std::optional<std::filesystem::path>& override_directory);
// The same rule over given environment values (absent when unset).
[[nodiscard]] std::expected<std::filesystem::path, SettingsError> config_directory_from(
    const std::optional<std::filesystem::path>& override_directory,
    std::optional<std::string_view> xdg_config_home, std::optional<std::string_view> home);

// prefix, "-", the address without trailing "/" with every byte but
// A-Z a-z 0-9 - . written as "_" and two lower-case hex digits.
[[nodiscard]] std::string escaped(std::string_view prefix, std::string_view address);
// The address without any trailing "/".
[[nodiscard]] std::string_view without_trailing_slashes(std::string_view address) noexcept;
// Whether the address is ws:// to 127.0.0.0/8, [::1] or localhost.
[[nodiscard]] bool is_loopback_ws(std::string_view address) noexcept;
// Whether the address is plain ws:// to a host that is not loopback.
[[nodiscard]] bool is_remote_plain_ws(std::string_view address) noexcept;

// Writes directory/name whole: the directory (and missing parents) made
// 0700, the file 0600 via a synced temporary file renamed over it. On
// failure the old file stays and no temporary file is left; Io names the
// file.
[[nodiscard]] std::expected<void, SettingsError> keep(const std::filesystem::path& directory,
                                                      std::string_view name,
                                                      std::string_view bytes);

// The token in "play-token-<escaped>": none when the file is missing; Io for
// other read failures or text that is not UTF-8; BadToken when the trimmed
// text is empty or holds a byte outside 33..126.
[[nodiscard]] std::expected<std::optional<std::string>, SettingsError> load_token(
    const std::filesystem::path& directory, std::string_view address);
// Writes the trimmed token; BadToken as for load_token.
[[nodiscard]] std::expected<void, SettingsError> write_token(
    const std::filesystem::path& directory, std::string_view address, std::string_view token);
// load_token, or a new token of 64 lower-case hex digits written first.
[[nodiscard]] std::expected<std::string, SettingsError> load_or_make_token(
    const std::filesystem::path& directory, std::string_view address);

// The pass file's name: the shared "play-pass" for loopback ws:// nodes
// without a token, else "play-pass-<escaped>".
[[nodiscard]] std::string pass_file(std::string_view address, bool with_token);
// The 32 bytes in the pass file; a new pass is written only when the file
// is missing or not 32 bytes long. Other read failures are Io and leave the
// file as it is.
[[nodiscard]] std::expected<Pass, SettingsError> load_or_make_pass(
    const std::filesystem::path& directory, std::string_view address, bool with_token);

// Whether "play-guest-<escaped guest>" exists as a regular file.
[[nodiscard]] bool guest_consented(const std::filesystem::path& directory,
                                   std::string_view guest_address);
// Writes that file ("allowed" and a line feed).
[[nodiscard]] std::expected<void, SettingsError> record_guest_consent(
    const std::filesystem::path& directory, std::string_view guest_address);

// Whether a text is a usable node address: "ws://" or "wss://", printable
// ASCII 33..126 only, at least 7 bytes.
[[nodiscard]] bool is_node_address(std::string_view address) noexcept;
// The trimmed address in "play-node" when it is a node address; any failure
// gives none.
[[nodiscard]] std::optional<std::string> read_remembered(const std::filesystem::path& directory);
// Writes the address unchanged; BadNode when it is not a node address.
[[nodiscard]] std::expected<void, SettingsError> write_remembered(
    const std::filesystem::path& directory, std::string_view address);
// Deletes "play-node"; a missing file is success.
[[nodiscard]] std::expected<void, SettingsError> forget_remembered(
    const std::filesystem::path& directory);

// n bytes from the operating system (getrandom); Random on failure.
[[nodiscard]] std::expected<void, SettingsError> random_bytes(std::uint8_t* out, std::size_t n);

}  // namespace files
}  // namespace orvale::play
