#include "game/profile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"

namespace game::profile {
namespace {

// A real profile is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = std::size_t{1} << 20;

// Names tried when moving an unreadable profile aside, before giving up.
constexpr int kMaxAsideNames = 1000;
// Temporary names tried beside the profile for one save, before giving up.
constexpr int kMaxTemporaryNames = 1000;

constexpr float kDefaultMaster = 0.8f;
constexpr float kDefaultMusic = 0.7f;
constexpr float kDefaultEffects = 0.8f;

std::uint32_t read_u32(std::string_view value) {
  return base::parse_whole<std::uint32_t>(value).value_or(0);
}

// A volume: the default when the text is no number, then 0..1 with NaN as 0.
float read_volume(std::string_view value, float fallback) {
  const float v = base::parse_float(value).value_or(fallback);
  if (std::isnan(v) || v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

std::vector<SpiritKind> read_chosen(std::string_view value) {
  std::vector<SpiritKind> chosen;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = value.find(',', start);
    const std::string_view piece =
        value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                            : comma - start);
    for (const SpiritKind kind : kAllSpiritKinds) {
      if (piece == spirit_kind_name(kind)) {
        chosen.push_back(kind);
        break;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return chosen;
}

std::string errno_text(int error) { return std::generic_category().message(error); }

// A value set, empty and absolute: the convention for XDG base directories.
bool usable_directory(const std::optional<std::string>& value) {
  return value && !value->empty() && std::filesystem::path(*value).is_absolute();
}

std::optional<std::string> read_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Closes fd on every path out of a scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // Closes now and reports close's own failure (a late write error).
  [[nodiscard]] int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Writes all of text to fd; the errno of the failure, or 0.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Opens a new temporary file beside target for writing: target's name, then
// ".tmp-", this process's id and the first free number. The file is made as
// any new file is, readable and writable by all less the umask (0644 under
// the usual 022), so that a profile written where none was (the first save,
// or the save after an unreadable one was moved aside) has the same mode as
// every other new file; a save over an existing profile then gives the new
// file the old one's mode. Sets `name`; the descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& target, std::string& name) {
  for (int n = 0; n < kMaxTemporaryNames; ++n) {
    name = fmt::format("{}.tmp-{}-{}", target.string(), ::getpid(), n);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Flushes the directory entry of a rename to disk. A failure here cannot undo
// the rename, which has already happened, so it is not reported.
void sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// Renames from to to unless to exists; the errno of the failure, or 0.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace: check first instead.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The file a save must replace: path itself, or the end of its chain of
// symbolic links, each relative target read against its own link's
// directory. ELOOP past the kernel's own hop limit; a broken link is fine.
std::expected<std::filesystem::path, int> link_target(const std::filesystem::path& path) {
  constexpr int kMaxHops = 40;
  std::filesystem::path at = path;
  for (int hop = 0; hop <= kMaxHops; ++hop) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(at, ec);
    if (ec || !std::filesystem::is_symlink(status)) return at;
    std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return std::unexpected(ec.value());
    at = next.is_absolute() ? std::move(next) : at.parent_path() / next;
  }
  return std::unexpected(ELOOP);
}

}  // namespace

// [SECTION] Text form

std::string Profile::to_text() const {
  std::string names;
  for (const SpiritKind kind : chosen) {
    const std::string_view name = spirit_kind_name(kind);
    if (name.empty()) continue;  // not a spirit kind; the reader would drop it
    if (!names.empty()) names += ',';
    names += name;
  }
  return fmt::format(
      "discovered={}\nseen_shadows={}\nspirits={}\nbest_depth={}\ndives={}\n"
      "light_total={}\nchosen={}\nmaster={}\nmusic={}\neffects={}\nfullscreen={}\n",
      discovered, seen_shadows, spirits, best_depth, dives, light_total, names,
      base::format_shortest(master), base::format_shortest(music),
      base::format_shortest(effects), fullscreen ? "true" : "false");
}

Profile Profile::from_text(std::string_view text) {
  Profile profile;
  for (const std::string_view line : base::split_lines(text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = base::trim(line.substr(0, equals));
    const std::string_view value = base::trim(line.substr(equals + 1));
    if (key == "discovered") {
      profile.discovered = read_u32(value);
    } else if (key == "seen_shadows") {
      profile.seen_shadows = read_u32(value);
    } else if (key == "spirits") {
      profile.spirits = read_u32(value);
    } else if (key == "best_depth") {
      profile.best_depth = read_u32(value);
    } else if (key == "dives") {
      profile.dives = read_u32(value);
    } else if (key == "light_total") {
      profile.light_total = base::parse_whole<std::uint64_t>(value).value_or(0);
    } else if (key == "chosen") {
      profile.chosen = read_chosen(value);
    } else if (key == "master") {
      profile.master = read_volume(value, kDefaultMaster);
    } else if (key == "music") {
      profile.music = read_volume(value, kDefaultMusic);
    } else if (key == "effects") {
      profile.effects = read_volume(value, kDefaultEffects);
    } else if (key == "fullscreen") {
      profile.fullscreen = value == "true";
    }
  }
  // Only awakened spirits can stay bound; this runs after all lines so the
  // order of the chosen and spirits lines does not matter.
  std::erase_if(profile.chosen, [&](SpiritKind kind) {
    return ((profile.spirits >> static_cast<unsigned>(kind)) & 1u) == 0;
  });
  return profile;
}

std::vector<Band> Profile::unlocked_start_bands() const {
  std::vector<Band> bands;
  for (std::uint32_t b = 0; b < kBandCount; ++b) {
    if (best_depth >= 3 * b) bands.push_back(Band{static_cast<std::uint8_t>(b)});
  }
  return bands;
}

namespace storage {

// [SECTION] Location

Environment Environment::current() {
  return Environment{read_variable("XDG_DATA_HOME"), read_variable("HOME")};
}

std::optional<std::filesystem::path> path(const Environment& environment) {
  std::filesystem::path data;
  if (usable_directory(environment.xdg_data_home)) {
    data = *environment.xdg_data_home;
  } else if (usable_directory(environment.home)) {
    data = std::filesystem::path(*environment.home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return data / "murkmere" / "profile.txt";
}

std::optional<std::filesystem::path> path() { return path(Environment::current()); }

// [SECTION] File steps

std::string Error::message() const {
  std::string_view lead;
  switch (kind) {
    case ErrorKind::CreateDirectory: lead = "Could not create save directory "; break;
    case ErrorKind::Save: lead = "Could not save profile to "; break;
    case ErrorKind::Read: lead = "Could not read profile from "; break;
    case ErrorKind::MoveAside: lead = "Could not move the unreadable profile aside from "; break;
  }
  return fmt::format("{}{}: {}", lead, path.string(), reason);
}

std::expected<std::optional<std::string>, Error> read_text(const std::filesystem::path& file) {
  const auto fail = [&](std::string reason) {
    return std::unexpected(Error{ErrorKind::Read, file, std::move(reason)});
  };
  // O_NONBLOCK keeps a FIFO in the profile's place from blocking the open.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    const int error = errno;
    // A missing file, or a parent that is not a directory: there is no profile.
    if (error == ENOENT || error == ENOTDIR) return std::optional<std::string>{};
    return fail(errno_text(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileSize) {
    return fail(fmt::format("larger than {} bytes", kMaxFileSize));
  }

  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (text.size() > kMaxFileSize) return fail(fmt::format("larger than {} bytes", kMaxFileSize));
  }
  if (!base::is_valid_utf8(text)) return fail("not valid UTF-8 text");
  return std::optional<std::string>{std::move(text)};
}

std::expected<void, Error> write_text(const std::filesystem::path& file, std::string_view text) {
  const auto fail = [&](int error) {
    return std::unexpected(Error{ErrorKind::Save, file, errno_text(error)});
  };
  // A profile that is a symbolic link (kept elsewhere by the player) stays
  // one: the new contents replace the file it points to, which need not
  // exist yet.
  auto resolved = link_target(file);
  if (!resolved) return fail(resolved.error());
  const std::filesystem::path& target = *resolved;
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(Error{ErrorKind::CreateDirectory, directory, ec.message()});

  // A new temporary file beside the file: the rename stays within one file
  // system, and a stale temporary file of an interrupted save (or of another
  // running game) is never written into or renamed by this save.
  std::string temporary;
  FileDescriptor fd(create_temporary(target, temporary));
  if (fd.get() < 0) return fail(errno);

  int error = 0;
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    error = errno;
  }
  if (error == 0) error = write_all(fd.get(), text);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (fd.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return fail(error);
  }
  sync_directory(directory);
  return {};
}

std::expected<std::filesystem::path, Error> move_aside(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < kMaxAsideNames; ++attempt) {
    std::filesystem::path target = file;
    target += attempt == 0 ? std::string(".unreadable") : fmt::format(".unreadable-{}", attempt);
    const int error = rename_no_replace(file, target);
    if (error == 0) return target;
    if (error != EEXIST && error != ENOTEMPTY) {
      return std::unexpected(Error{ErrorKind::MoveAside, file, errno_text(error)});
    }
  }
  return std::unexpected(Error{ErrorKind::MoveAside, file, "no free name beside it"});
}

// [SECTION] Storage

Storage::Storage(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

Storage Storage::from_environment() { return Storage(path()); }

Profile Storage::load(std::ostream& diagnostics) {
  if (!file_) return Profile{};
  auto text = read_text(*file_);
  if (text) return *text ? Profile::from_text(**text) : Profile{};

  // The file holds something that is not a profile the game can read. Keep
  // it under another name so that saving the defaults does not destroy it.
  diagnostics << text.error().message() << '\n';
  auto moved = move_aside(*file_);
  if (moved) {
    diagnostics << "Moved the unreadable profile to " << moved->string() << '\n';
  } else {
    diagnostics << moved.error().message() << '\n';
    diagnostics << "The profile will not be saved during this run.\n";
    saving_enabled_ = false;
  }
  return Profile{};
}

void Storage::save(const Profile& profile, std::ostream& diagnostics) const {
  if (!file_ || !saving_enabled_) return;
  auto written = write_text(*file_, profile.to_text());
  if (!written) diagnostics << written.error().message() << '\n';
}

}  // namespace storage
}  // namespace game::profile
