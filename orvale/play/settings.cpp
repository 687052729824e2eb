/*
 * Turns a node address into file names in one settings directory and reads or replaces the small
 * files there. config_directory picks the directory, escaped derives a name that fits in one path
 * component, and read_file fetches the bytes, which the loaders check before returning them. The
 * writers here go through keep, which creates the directory when needed and swaps the finished
 * file in by rename, so no call has to run before a write. No state is held between calls;
 * everything lives on disk, and failures come back as SettingsError values, or as none or false in
 * the plain lookups.
 */
#include "orvale/play/settings.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::play {

std::string SettingsError::message() const {
  switch (kind) {
    case Kind::NoPlace:
      return "neither XDG_CONFIG_HOME nor HOME is set, so there is no place for the settings";
    case Kind::Io: return fmt::format("cannot read or write {}: {}", path.string(), error.message());
    case Kind::Random: return fmt::format("cannot get random bytes: {}", error.message());
    case Kind::BadToken:
      return fmt::format("{} must hold one printable token without spaces", path.string());
    case Kind::BadNode:
      return fmt::format("{} is not a node address like ws://127.0.0.1:7509 or {}",
                         encoding::quoted_text(text), kGuestNode);
    case Kind::NotInstalled: return "orvale achievements were not installed";
  }
  // Reached only if kind holds a value outside the enumerators, since each case above returns.
  return {};
}

namespace files {
namespace {

namespace fs = std::filesystem;

// All four begin with "play-". is_temporary relies on that to recognise the files keep leaves
// behind, so a new name with another start would not be cleaned up.
constexpr std::string_view kTokenPrefix = "play-token";
constexpr std::string_view kPassName = "play-pass";
constexpr std::string_view kGuestPrefix = "play-guest";
constexpr std::string_view kNodeName = "play-node";

SettingsError io_error(const fs::path& path, int error) {
  return SettingsError{SettingsError::Kind::Io, path, std::error_code(error, std::generic_category()),
                       {}};
}

// The whole file, or the errno of the failure.
std::expected<std::string, int> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is copied first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return out;
}

// Makes the directory and its missing parents, each new one 0700.
int make_directories(const fs::path& directory) {
  // Recurses upwards until it meets a directory that exists, then creates the missing ones on the
  // way back down. With only /home/u present, /home/u/.config/orvale recurses once, makes .config,
  // then orvale. stat follows symbolic links, so a link to a directory is accepted. The recursion
  // also stops at "/", which is its own parent, and at a single relative name, whose parent is
  // empty.
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const fs::path parent = directory.parent_path();
  if (!parent.empty() && parent != directory) {
    if (const int error = make_directories(parent); error != 0) return error;
  }
  // EEXIST is accepted because another process may have made the directory since the stat above.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Makes a rename in the directory durable. A file system that cannot sync
// a directory (EINVAL) counts as done.
int sync_directory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error == EINVAL ? 0 : error;
}

// keep() writes "." + name + "." + six characters, then renames it. One
// older than this was left by a write that never finished (a crash): a
// write in progress lasts a moment.
constexpr auto kStaleAfter = std::chrono::minutes(10);

// For ".play-node.Ab12Cd", 17 characters long, the dot is expected at index 17 - 7 = 10. The size
// test asks for at least one character between ".play-" and the suffix, and also keeps the index
// in range.
bool is_temporary(std::string_view name) {
  constexpr std::size_t kSuffix = 7;  // "." and six characters
  return name.starts_with(".play-") && name.size() > 6 + kSuffix && name[name.size() - kSuffix] == '.';
}

// Removes keep()'s stale temporary files from the directory; failures are
// passed over.
void remove_stale_temporaries(const fs::path& directory) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary(it->path().filename().native())) continue;
    std::error_code entry_ec;
    // is_regular_file follows links, so a link to a regular file would pass it; the is_symlink
    // test is what leaves links alone.
    if (!it->is_regular_file(entry_ec) || it->is_symlink(entry_ec)) continue;
    const auto written = it->last_write_time(entry_ec);
    // A write time in the future gives a negative age, which is below the limit, so such a file
    // stays.
    if (entry_ec || now - written < kStaleAfter) continue;
    fs::remove(it->path(), entry_ec);
  }
}

// write may take fewer bytes than offered, so the view is shortened by what was accepted until
// nothing is left. Returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// The range 33 to 126 excludes the space (32), control characters such as a line feed, and every
// non-ASCII byte. An empty token fails too.
bool printable_token(std::string_view token) noexcept {
  if (token.empty()) return false;
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) return false;
  }
  return true;
}

// The high four bits come first, so the byte 0xa7 becomes "a7" and n bytes give 2n characters.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

// A relative value would make the settings directory depend on the process's working directory.
bool usable_environment_value(std::optional<std::string_view> value) {
  return value && !value->empty() && fs::path(*value).is_absolute();
}

}  // namespace

std::expected<fs::path, SettingsError> config_directory_from(
    const std::optional<fs::path>& override_directory, std::optional<std::string_view> xdg_config_home,
    std::optional<std::string_view> home) {
  // The override is returned as given, without the absolute-path test that the environment values
  // must pass.
  if (override_directory) return *override_directory;
  if (usable_environment_value(xdg_config_home)) return fs::path(*xdg_config_home) / "orvale";
  if (usable_environment_value(home)) return fs::path(*home) / ".config" / "orvale";
  return std::unexpected(SettingsError{SettingsError::Kind::NoPlace, {}, {}, {}});
}

std::expected<fs::path, SettingsError> config_directory(
    const std::optional<fs::path>& override_directory) {
  // The views point into the environment's own storage. They are used up within this call, where
  // config_directory_from copies the chosen one into a path.
  auto value = [](const char* name) -> std::optional<std::string_view> {
    const char* found = std::getenv(name);
    if (found == nullptr) return std::nullopt;
    return std::string_view(found);
  };
  return config_directory_from(override_directory, value("XDG_CONFIG_HOME"), value("HOME"));
}

std::string_view without_trailing_slashes(std::string_view address) noexcept {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return address;
}

std::string escaped(std::string_view prefix, std::string_view address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(prefix);
  out.push_back('-');
  for (const char c : without_trailing_slashes(address)) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('_');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 15]);
    }
  }
  return out;
}

namespace {

// The host of a ws:// address: up to the first "/", "?" or "#", without a
// port; a bracketed IPv6 literal keeps its brackets. None for another scheme.
std::optional<std::string_view> plain_ws_host(std::string_view address) noexcept {
  constexpr std::string_view kScheme = "ws://";
  if (!address.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = address.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return std::nullopt;  // no user info
  // Brackets are handled before the port because the literal contains colons itself: "[::1]:7509"
  // gives "[::1]".
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return rest.substr(0, close + 1);
  }
  return rest.substr(0, rest.find(':'));
}

// A dotted quad whose first number is 127.
bool is_loopback_ipv4(std::string_view host) noexcept {
  int parts = 0;
  int first = -1;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // At most three digits keeps value at 999 or less, so the sum cannot overflow. An empty part
    // refuses "127..0.1" and a trailing dot.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // Short forms are refused: "127.1" has only two parts.
  return parts == 4 && first == 127;
}

// Only a is folded to lower case, so b must already be lower case, as "localhost" is.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_ws(std::string_view address) noexcept {
  const auto host = plain_ws_host(address);
  if (!host) return false;
  return is_loopback_ipv4(*host) || *host == "[::1]" || ascii_iequals(*host, "localhost");
}

bool is_remote_plain_ws(std::string_view address) noexcept {
  return address.starts_with("ws://") && !is_loopback_ws(address);
}

// getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop goes
// on until n reaches 0. On failure part of out may already be filled.
std::expected<void, SettingsError> random_bytes(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(SettingsError{SettingsError::Kind::Random, {},
                                           std::error_code(errno, std::generic_category()), {}});
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return {};
}

std::expected<void, SettingsError> keep(const fs::path& directory, std::string_view name,
                                        std::string_view bytes) {
  const fs::path target = directory / name;
  if (const int error = make_directories(directory); error != 0) {
    return std::unexpected(io_error(target, error));
  }
  // Appended piece by piece: g++ 12 at -O2 takes "." + std::string&& for an
  // overlapping copy (-Wrestrict).
  std::string file_name = ".";
  file_name += name;
  file_name += ".XXXXXX";
  // mkostemp replaces the six X characters in place, so afterwards this string holds the real name
  // that rename and unlink need. The file sits beside its target because rename cannot cross file
  // systems.
  std::string temporary = (directory / file_name).string();
  // mkstemp opens with O_EXCL and mode 0600.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(target, errno));
  // From here error keeps the first failure and the later steps are skipped, except close, which
  // must run in any case to release the descriptor.
  int error = write_all(fd, bytes);
  if (error == 0 && ::fchmod(fd, 0600) != 0) error = errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on an empty or partial file.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return std::unexpected(io_error(target, error));
  }
  if (const int synced = sync_directory(directory); synced != 0) return std::unexpected(io_error(target, synced));
  // Runs last, when this call's own temporary file has already been renamed away.
  remove_stale_temporaries(directory);
  return {};
}

std::expected<std::optional<std::string>, SettingsError> load_token(const fs::path& directory,
                                                                    std::string_view address) {
  const fs::path path = directory / escaped(kTokenPrefix, address);
  auto text = read_file(path);
  if (!text) {
    if (text.error() == ENOENT) return std::optional<std::string>{};
    return std::unexpected(io_error(path, text.error()));
  }
  // Bad encoding sets no errno, so EILSEQ stands in to report it as an Io error.
  if (!base::is_valid_utf8(*text)) return std::unexpected(io_error(path, EILSEQ));
  // Trimming lets a hand-edited file end in a line feed. token is a view into text, hence the copy
  // on return.
  const std::string_view token = base::trim(*text);
  if (!printable_token(token)) {
    return std::unexpected(SettingsError{SettingsError::Kind::BadToken, path, {}, {}});
  }
  return std::optional<std::string>(std::string(token));
}

std::expected<void, SettingsError> write_token(const fs::path& directory, std::string_view address,
                                               std::string_view token) {
  const std::string name = escaped(kTokenPrefix, address);
  const std::string_view trimmed = base::trim(token);
  if (!printable_token(trimmed)) {
    return std::unexpected(SettingsError{SettingsError::Kind::BadToken, directory / name, {}, {}});
  }
  return keep(directory, name, trimmed);
}

std::expected<std::string, SettingsError> load_or_make_token(const fs::path& directory,
                                                             std::string_view address) {
  auto loaded = load_token(directory, address);
  // A malformed or unreadable token file ends the call here, so it is never overwritten with a new
  // token; only a missing file leads on to that.
  if (!loaded) return std::unexpected(loaded.error());
  if (*loaded) return std::move(**loaded);
  std::array<std::uint8_t, 32> random{};
  if (auto got = random_bytes(random.data(), random.size()); !got) {
    return std::unexpected(got.error());
  }
  std::string token = hex(random.data(), random.size());
  // The token is handed out only once it is stored, so a later call for the same address loads the
  // same one.
  if (auto kept = keep(directory, escaped(kTokenPrefix, address), token); !kept) {
    return std::unexpected(kept.error());
  }
  return token;
}

std::string pass_file(std::string_view address, bool with_token) {
  if (!with_token && is_loopback_ws(address)) return std::string(kPassName);
  return escaped(kPassName, address);
}

std::expected<Pass, SettingsError> load_or_make_pass(const fs::path& directory,
                                                     std::string_view address, bool with_token) {
  const std::string name = pass_file(address, with_token);
  const fs::path path = directory / name;
  auto bytes = read_file(path);
  // The length is the only check, as any 32 bytes form a valid pass.
  if (bytes && bytes->size() == Pass{}.size()) {
    Pass pass{};
    std::copy(bytes->begin(), bytes->end(), pass.begin());
    return pass;
  }
  // Only a missing file or one of the wrong size is replaced; a file that
  // exists but cannot be read may still hold the pass the delegate knows.
  if (!bytes && bytes.error() != ENOENT) return std::unexpected(io_error(path, bytes.error()));
  Pass pass{};
  if (auto got = random_bytes(pass.data(), pass.size()); !got) return std::unexpected(got.error());
  if (auto kept = keep(directory, name,
                       std::string_view(reinterpret_cast<const char*>(pass.data()), pass.size()));
      !kept) {
    return std::unexpected(kept.error());
  }
  return pass;
}

// Consent is the file's existence; its content is not read. Any stat failure counts as no consent,
// and another guest address maps to another file, so it needs its own consent.
bool guest_consented(const fs::path& directory, std::string_view guest_address) {
  struct stat st {};
  const fs::path path = directory / escaped(kGuestPrefix, guest_address);
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<void, SettingsError> record_guest_consent(const fs::path& directory,
                                                        std::string_view guest_address) {
  return keep(directory, escaped(kGuestPrefix, guest_address), "allowed\n");
}

bool is_node_address(std::string_view address) noexcept {
  if (!address.starts_with("ws://") && !address.starts_with("wss://")) return false;
  if (address.size() < 7) return false;
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126) return false;
  }
  return true;
}

std::optional<std::string> read_remembered(const fs::path& directory) {
  auto text = read_file(directory / kNodeName);
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  const std::string_view address = base::trim(*text);
  // The file may have been edited since it was written, so the address is checked again before
  // use.
  if (!is_node_address(address)) return std::nullopt;
  return std::string(address);
}

std::expected<void, SettingsError> write_remembered(const fs::path& directory,
                                                    std::string_view address) {
  // The address is not trimmed first, so one with surrounding spaces is refused, and the error
  // carries it as given.
  if (!is_node_address(address)) {
    return std::unexpected(SettingsError{SettingsError::Kind::BadNode, {}, {}, std::string(address)});
  }
  return keep(directory, kNodeName, address);
}

std::expected<void, SettingsError> forget_remembered(const fs::path& directory) {
  const fs::path path = directory / kNodeName;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error(path, errno));
  return {};
}

}  // namespace files
}  // namespace orvale::play
