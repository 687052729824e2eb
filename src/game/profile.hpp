#pragma once
// The player's profile: what the game remembers between runs, its text form
// (eleven key=value lines in a fixed order) and its file in the data
// directory.
//
//   game::profile::storage::Storage storage = Storage::from_environment();
//   game::profile::Profile profile = storage.load(std::cerr);
//   storage.save(profile, std::cerr);
//
// Threading: none; a Profile and a Storage belong to the main thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/band.hpp"
#include "game/spirit.hpp"

namespace game::profile {

// Everything kept between runs. The defaults are the profile of a new player.
struct Profile {
  std::vector<SpiritKind> chosen;  // spirits bound for the next dive, in binding order
  float master = 0.8f;             // master volume, 0..1
  float music = 0.7f;              // music volume, 0..1
  float effects = 0.8f;            // sound-effects volume, 0..1
  bool fullscreen = false;         // start in borderless fullscreen
  std::uint64_t light_total = 0;   // light gathered over all finished dives
  std::uint32_t discovered = 0;    // forms ever reached, bit i = Form i
  std::uint32_t seen_shadows = 0;  // shadow kinds ever seen, bit k = ShadowKind k
  std::uint32_t spirits = 0;       // spirits awakened, bit k = SpiritKind k
  std::uint32_t best_depth = 0;    // deepest level ever reached
  std::uint32_t dives = 0;         // dives finished

  // The file text: eleven key=value lines, each ended by a line feed.
  [[nodiscard]] std::string to_text() const;

  // Reads a file text leniently; never fails. Bad lines and values fall back
  // to the defaults field by field; unknown keys are ignored.
  [[nodiscard]] static Profile from_text(std::string_view text);

  // The bands a dive may start in, in increasing order: band b when
  // best_depth >= 3 b (band 0 always).
  [[nodiscard]] std::vector<Band> unlocked_start_bands() const;

  friend bool operator==(const Profile&, const Profile&) = default;
};

namespace storage {

// The two environment values that decide where the profile lives; nothing
// for a variable that is not set.
struct Environment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;

  // Reads XDG_DATA_HOME and HOME from the process environment.
  [[nodiscard]] static Environment current();
};

// The profile file: XDG_DATA_HOME/murkmere/profile.txt, else
// HOME/.local/share/murkmere/profile.txt. An empty or relative value counts
// as unset; with neither usable there is no file.
[[nodiscard]] std::optional<std::filesystem::path> path(const Environment& environment);

// path() for the process environment.
[[nodiscard]] std::optional<std::filesystem::path> path();

enum class ErrorKind : std::uint8_t {
  CreateDirectory,  // the data directory could not be created
  Save,             // the new profile could not be written or put in place
  Read,             // a profile exists but could not be read as UTF-8 text
  MoveAside,        // an unreadable profile could not be moved out of the way
};

// A failed storage step: what failed, on which path, and why.
struct Error {
  ErrorKind kind = ErrorKind::Save;
  std::filesystem::path path;  // the directory for CreateDirectory, else the profile file
  std::string reason;          // the inner error's text

  // One line without line feed, e.g. "Could not save profile to /p: No space left on device".
  [[nodiscard]] std::string message() const;
};

// Reads the whole file as UTF-8 text. Nothing when it does not exist (also
// when a parent is not a directory); an error when it exists but is not a
// regular file, cannot be read, is absurdly large or is not valid UTF-8.
[[nodiscard]] std::expected<std::optional<std::string>, Error> read_text(
    const std::filesystem::path& file);

// Replaces the file's contents with text without ever leaving a partial
// file: creates the parent directories, writes and syncs a temporary file
// beside it, then renames it over the file. A symbolic link at file stays a
// link: the end of its chain is written instead, also when it does not exist
// yet. On failure the file is as before and no temporary file is left.
[[nodiscard]] std::expected<void, Error> write_text(const std::filesystem::path& file,
                                                    std::string_view text);

// Moves the file to the first free name "<name>.unreadable", then
// "<name>.unreadable-1", ... in the same directory, never over an existing
// entry. Returns the new path.
[[nodiscard]] std::expected<std::filesystem::path, Error> move_aside(
    const std::filesystem::path& file);

// Loads and saves the profile at one optional path for one run. A profile
// that exists but cannot be read is moved aside (never lost) and play starts
// from the defaults; when it cannot be moved, saving is off for the run so
// the unreadable file is not overwritten.
class Storage {
 public:
  // No path: nothing is read or written.
  explicit Storage(std::optional<std::filesystem::path> file);

  // A storage at path(Environment::current()).
  [[nodiscard]] static Storage from_environment();

  // The profile file, if any.
  [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

  // False after load() found an unreadable profile it could not move aside.
  [[nodiscard]] bool saving_enabled() const { return saving_enabled_; }

  // The file's profile, or the defaults when there is no path or no file
  // (silently) or the file is unreadable (reported on diagnostics, one line
  // per step, and the file moved aside).
  [[nodiscard]] Profile load(std::ostream& diagnostics = std::cerr);

  // Writes the profile; a failure is reported on diagnostics as one line and
  // otherwise ignored, so the next save tries again.
  void save(const Profile& profile, std::ostream& diagnostics = std::cerr) const;

 private:
  std::optional<std::filesystem::path> file_;
  bool saving_enabled_ = true;
};

}  // namespace storage
}  // namespace game::profile
