/*
 * Checks the settings files and the configuration built on them, the first group through the
 * files:: functions and the second through Config, GameRef, Contracts and NodeChoice. Most tests
 * walk a table of named rows, with SCOPED_TRACE naming the failing row. Tests that touch the disk
 * work in a ScratchDir, and make_config points a Config at that directory, so a file written by
 * hand under its settings name is what the next query reads. Many expectations therefore cover
 * both the returned value and what is left on disk: names, contents, modes and the absence of
 * temporary files.
 */
#include "orvale/play/config.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/play/settings.hpp"
#include "orvale/play/testing/scratch.hpp"

namespace orvale::play {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Derives the key from a fixed seed, so the text is the same on each run and is a real Base58
// public key that GameRef::make accepts.
std::string publisher_text() {
  identity::keys::Seed seed{};
  seed.fill(3);
  return identity::keys::SecretKey::from_seed(seed).public_key().to_string();
}

// The inputs are fixed ones that must build, so game and contracts are dereferenced unchecked. The
// override keeps XDG_CONFIG_HOME and HOME out of the tests, and it is used as is: files lie
// directly in `directory`, with no "orvale" below it.
Config make_config(const fs::path& directory) {
  auto game = GameRef::make("main", publisher_text(), "Murkmere");
  auto contracts = Contracts::make(to_bytes("records"), to_bytes("identity"));
  auto config = Config::make(*game, "first-spark | First Spark | d | a.png\n", *contracts);
  return std::move(config.value()).directory_override(directory);
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // st_mode also carries the file type; the mask leaves the permission bits, so a regular file's
  // 0100600 compares equal to 0600.
  return st.st_mode & 07777;
}

// Directory iteration has no defined order, so the names are sorted before they are compared. Dot
// files are listed too, which is how a leftover temporary file would show up in the tests that
// compare the whole listing.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Trailing slashes fall away, however many, and the special bytes here become "_" and two
// lowercase hex digits: ":" gives _3a, "/" gives _2f. The underscore is escaped as well (_5f), so
// a literal "_3a" in an address cannot be mistaken for an escaped colon. Escaping goes by byte:
// the two UTF-8 bytes of "é" give _c3_a9.
TEST(Settings, EscapedNames) {
  struct Case {
    const char* name;
    std::string_view prefix;
    std::string_view address;
    std::string_view expected;
  };
  const Case cases[] = {
      {"example", "play-token", "ws://127.0.0.1:7509/", "play-token-ws_3a_2f_2f127.0.0.1_3a7509"},
      {"three slashes", "play-token", "ws://127.0.0.1:7509///",
       "play-token-ws_3a_2f_2f127.0.0.1_3a7509"},
      {"underscore", "play-pass", "ws://a_b", "play-pass-ws_3a_2f_2fa_5fb"},
      {"two-byte character, case kept", "play-guest", "wss://Hé", "play-guest-wss_3a_2f_2fH_c3_a9"},
      {"blank and percent", "p", "a %", "p-a_20_25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::escaped(c.prefix, c.address), c.expected);
  }
}

// The two variables are passed in as arguments, so no row depends on the real environment. The
// override wins and gets no "orvale" appended; XDG_CONFIG_HOME counts only when it is absolute and
// not empty, otherwise HOME is tried with .config/orvale below it.
TEST(Settings, DirectoryRule) {
  struct Case {
    const char* name;
    std::optional<fs::path> override_directory;
    std::optional<std::string_view> xdg;
    std::optional<std::string_view> home;
    // None means an error is expected. A relative HOME is reported with the same message as a
    // missing one.
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"override as is", fs::path("/o"), "/x", "/h", fs::path("/o")},
      {"xdg", std::nullopt, "/x", "/h", fs::path("/x/orvale")},
      {"home only", std::nullopt, std::nullopt, "/h", fs::path("/h/.config/orvale")},
      {"empty xdg passed over", std::nullopt, "", "/h", fs::path("/h/.config/orvale")},
      {"relative xdg passed over", std::nullopt, "x", "/h", fs::path("/h/.config/orvale")},
      {"neither", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"relative home", std::nullopt, std::nullopt, "h", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = files::config_directory_from(c.override_directory, c.xdg, c.home);
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(),
                "neither XDG_CONFIG_HOME nor HOME is set, so there is no place for the settings");
    }
  }
}

TEST(Settings, KeepWritesPrivateFilesAtomically) {
  ScratchDir scratch;
  // Two missing levels, so that keep has to create both; the mode checks below expect 0700 on the
  // parent "a" as well as on the directory itself.
  const fs::path dir = scratch.path() / "a" / "orvale";
  ASSERT_TRUE(files::keep(dir, "play-node", "ws://x:1").has_value());
  EXPECT_EQ(read_file(dir / "play-node"), "ws://x:1");
  EXPECT_EQ(mode_of(dir / "play-node"), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(scratch.path() / "a"), 0700u);
  ASSERT_TRUE(files::keep(dir, "play-node", "ws://y:2").has_value());
  EXPECT_EQ(read_file(dir / "play-node"), "ws://y:2");
  // The second write replaced the first, and no temporary file is left beside it.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"play-node"});

  // A directory in the file's place: the write fails, nothing is left over.
  fs::create_directory(dir / "blocked");
  auto failed = files::keep(dir, "blocked", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, SettingsError::Kind::Io);
  // The error names the settings file that was asked for, not a temporary file, so the message
  // means something to the player.
  EXPECT_EQ(failed.error().path, dir / "blocked");
  EXPECT_TRUE(failed.error().message().starts_with("cannot read or write " + (dir / "blocked").string() + ": "));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"blocked", "play-node"}));

  // A regular file where the directory should be.
  write_file(scratch.path() / "file", "x");
  // Here the directory itself cannot be made, since its parent is a regular file; the reported
  // path is still the full path of the settings file.
  auto not_dir = files::keep(scratch.path() / "file" / "orvale", "play-node", "x");
  ASSERT_FALSE(not_dir.has_value());
  EXPECT_EQ(not_dir.error().path, scratch.path() / "file" / "orvale" / "play-node");
}

// A temporary file is a dot, a settings file name, a dot and a six-character ending. One call to
// keep removes those that are old, including ones that belong to other settings files; the age is
// what tells a leftover from a write another process has under way.
TEST(Settings, KeepRemovesTemporaryFilesLeftByACrash) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "orvale";
  // Makes the directory for the files below and puts a real settings file in it, which the
  // clean-up must leave alone.
  ASSERT_TRUE(files::keep(dir, "play-pass", "p").has_value());
  // Taken from the file clock because last_write_time expects a time point of that clock, which
  // need not share its epoch with system_clock.
  const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    std::string file;
    bool old;
    bool stays;
  };
  const Case cases[] = {
      {"a crash's leftover", ".play-node.a1B2c3", true, false},
      {"another's", ".play-token-ws_3a_2f_2fx.Zz9yX8", true, false},
      {"a write in progress", ".play-pass.q7W8e9", false, true},
      {"not a temporary name", ".play-node.toolong7", true, true},
      {"not a settings file", ".other.a1B2c3", true, true},
  };
  for (const Case& c : cases) {
    write_file(dir / c.file, "x");
    // Rows that are not old keep the time of their writing just now, and so look like a write in
    // progress.
    if (c.old) fs::last_write_time(dir / c.file, hour_ago);
  }
  // The single call under test: it writes play-node and clears leftovers, also those named after
  // play-token.
  ASSERT_TRUE(files::keep(dir, "play-node", "ws://x:1").has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(dir / c.file), c.stays);
  }
  EXPECT_EQ(read_file(dir / "play-node"), "ws://x:1");
  EXPECT_EQ(read_file(dir / "play-pass"), "p");
}

// A missing file means no token and is no error, while a file that is there but holds nothing
// usable is an error. Surrounding blanks are trimmed first, the no-break space (bytes c2 a0) among
// them; what remains must be printable and without inner blanks.
TEST(Settings, Tokens) {
  struct Case {
    const char* name;
    std::optional<std::string_view> contents;  // none: no file
    std::optional<std::string_view> expected;  // none: no token
    bool bad = false;
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt},
      {"trimmed", "  abc\n", "abc"},
      {"empty", "", std::nullopt, true},
      {"blank only", " \t\n", std::nullopt, true},
      {"inner blank", "a b", std::nullopt, true},
      {"no-break space around", "\xc2\xa0tok\xc2\xa0", "tok"},
      {"byte 127", "a\x7f", std::nullopt, true},
  };
  const std::string_view address = "wss://n.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path file = scratch.path() / files::escaped("play-token", address);
    if (c.contents) write_file(file, *c.contents);
    auto got = files::load_token(scratch.path(), address);
    if (c.bad) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message(), file.string() + " must hold one printable token without spaces");
    } else {
      // Two layers: the outer result says whether reading worked, the inner optional whether there
      // is a token.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->has_value(), c.expected.has_value());
      if (c.expected) {
        EXPECT_EQ(**got, *c.expected);
      }
    }
  }
  ScratchDir scratch;
  // A lone ff byte is never valid UTF-8. This counts as a failed read (Io), not as a BadToken.
  write_file(scratch.path() / files::escaped("play-token", address), "\xff");
  auto not_utf8 = files::load_token(scratch.path(), address);
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().kind, SettingsError::Kind::Io);

  // Writing trims by the same rule, so the file holds the bare token without the blanks or the
  // line feed.
  ASSERT_TRUE(files::write_token(scratch.path(), address, " t0k \n").has_value());
  EXPECT_EQ(read_file(scratch.path() / files::escaped("play-token", address)), "t0k");
  auto bad = files::write_token(scratch.path(), address, "a b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, SettingsError::Kind::BadToken);

  // With no file there, a token of 64 lowercase hex digits (32 bytes' worth) is made and stored.
  // The second call must return the stored one, or the player would turn up with a different token
  // each time.
  auto made = files::load_or_make_token(scratch.path(), "wss://other");
  ASSERT_TRUE(made.has_value());
  ASSERT_EQ(made->size(), 64u);
  EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(read_file(scratch.path() / files::escaped("play-token", "wss://other")), *made);
  EXPECT_EQ(files::load_or_make_token(scratch.path(), "wss://other").value(), *made);
}

TEST(Settings, PassFiles) {
  struct NameCase {
    const char* name;
    std::string_view address;
    bool with_token;
    std::string expected;
  };
  const NameCase names[] = {
      {"loopback ws, no token", "ws://127.0.0.1:7509", false, "play-pass"},
      {"other loopback address", "ws://127.4.5.6:1/", false, "play-pass"},
      {"ipv6 loopback", "ws://[::1]:7509", false, "play-pass"},
      {"localhost", "ws://localhost:7509", false, "play-pass"},
      {"loopback with token", "ws://127.0.0.1:7509", true,
       files::escaped("play-pass", "ws://127.0.0.1:7509")},
      {"remote ws gets its own", "ws://192.168.1.2:7509", false,
       files::escaped("play-pass", "ws://192.168.1.2:7509")},
      {"name that only starts like loopback", "ws://127.0.0.1.example:1", false,
       files::escaped("play-pass", "ws://127.0.0.1.example:1")},
      {"wss", "wss://127.0.0.1:7509", false, files::escaped("play-pass", "wss://127.0.0.1:7509")},
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::pass_file(c.address, c.with_token), c.expected);
  }

  struct FileCase {
    const char* name;
    std::optional<std::string> contents;
    bool kept;  // the file's 32 bytes come back unchanged
  };
  // A pass is exactly 32 bytes. One byte fewer or more makes the file unusable, and it is replaced
  // by a new pass; a file of the right length is returned as it stands.
  const FileCase cases[] = {
      {"missing", std::nullopt, false},
      {"31 bytes", std::string(31, 'a'), false},
      {"33 bytes", std::string(33, 'a'), false},
      {"32 bytes", std::string(32, '\0'), true},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    if (c.contents) write_file(scratch.path() / "play-pass", *c.contents);
    auto pass = files::load_or_make_pass(scratch.path(), "ws://127.0.0.1:7509", false);
    ASSERT_TRUE(pass.has_value());
    const std::string on_disk = read_file(scratch.path() / "play-pass");
    // Must hold before the comparison below, which takes its length from the pass and would run
    // past the end of a shorter file text.
    ASSERT_EQ(on_disk.size(), 32u);
    // char may be signed: byte 200 would read as -56 and differ from the pass's 200, hence the
    // cast.
    EXPECT_TRUE(std::equal(pass->begin(), pass->end(), on_disk.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
    if (c.kept) {
      EXPECT_EQ(on_disk, *c.contents);
    }
    // Replacing a pass leaves no temporary file behind either.
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"play-pass"});
  }

  // A pass file that exists but cannot be read stays as it is.
  ScratchDir scratch;
  fs::create_directory(scratch.path() / "play-pass");
  auto failed = files::load_or_make_pass(scratch.path(), "ws://127.0.0.1:7509", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, SettingsError::Kind::Io);
  EXPECT_EQ(failed.error().path, scratch.path() / "play-pass");
  EXPECT_TRUE(fs::is_directory(scratch.path() / "play-pass"));
}

TEST(Settings, RememberedNode) {
  struct Case {
    const char* name;
    std::string_view address;
    bool valid;
  };
  const Case cases[] = {
      {"six bytes", "ws://a", false},     {"seven bytes", "ws://ab", true},
      {"capital scheme", "WS://abc", false}, {"other scheme", "http://abc", false},
      {"inner blank", "ws://a b", false}, {"trailing blank", "ws://abc ", false},
      {"trailing line feed", "ws://abc\n", false}, {"wss", "wss://n.example", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    auto wrote = files::write_remembered(scratch.path(), c.address);
    EXPECT_EQ(wrote.has_value(), c.valid);
    if (!c.valid) {
      EXPECT_EQ(wrote.error().message(),
                encoding::quoted_text(c.address) +
                    " is not a node address like ws://127.0.0.1:7509 or wss://guest.orvale.example");
      // The refused address is put in the file by hand, so that reading is tried on it as well.
      write_file(scratch.path() / "play-node", c.address);
    }
    const auto read = files::read_remembered(scratch.path());
    const bool trimmed_valid = files::is_node_address(base::trim(c.address));
    EXPECT_EQ(read.has_value(), trimmed_valid);
  }
  ScratchDir scratch;
  write_file(scratch.path() / "play-node", " ws://127.0.0.1:7509/\n");
  // Only the blanks go; the trailing slash is part of the address and is returned.
  EXPECT_EQ(files::read_remembered(scratch.path()), "ws://127.0.0.1:7509/");
  EXPECT_TRUE(files::forget_remembered(scratch.path()).has_value());
  EXPECT_FALSE(fs::exists(scratch.path() / "play-node"));
  // Forgetting a node when none is remembered succeeds, so callers need not look for the file
  // first.
  EXPECT_TRUE(files::forget_remembered(scratch.path()).has_value());
}

TEST(Settings, GuestConsent) {
  ScratchDir scratch;
  EXPECT_FALSE(files::guest_consented(scratch.path(), "wss://g.example"));
  // Consent is recorded with a trailing slash and looked up without it. Both spellings escape to
  // the same file name, so the player is not asked twice for one node.
  ASSERT_TRUE(files::record_guest_consent(scratch.path(), "wss://g.example/").has_value());
  EXPECT_TRUE(files::guest_consented(scratch.path(), "wss://g.example"));
  EXPECT_EQ(read_file(scratch.path() / "play-guest-wss_3a_2f_2fg.example"), "allowed\n");
  // A directory under the consent file's name is not consent: the answer is no, without an error.
  fs::create_directory(scratch.path() / files::escaped("play-guest", "wss://d.example"));
  EXPECT_FALSE(files::guest_consented(scratch.path(), "wss://d.example"));
}

// Rows with two faults pin the order of the checks: publisher, then title, then catalog. A title
// of one blank passes, since only the empty text is refused.
TEST(Config, BuildErrors) {
  const std::string publisher = publisher_text();
  struct Case {
    const char* name;
    std::string catalog;
    std::string publisher;
    std::string title;
    std::optional<ConfigError::Kind> expected;
  };
  // "0OIl" consists of the four characters Base58 leaves out. The message below speaks of 1 to 255
  // bytes for the store name, yet 249 is the most a catalog may have and an empty one passes: the
  // name that is measured is longer than the catalog text.
  const Case cases[] = {
      {"bad publisher before empty title", "main", "0OIl", "", ConfigError::Kind::Publisher},
      {"empty title before long catalog", std::string(300, 'c'), publisher, "",
       ConfigError::Kind::EmptyTitle},
      {"249-byte catalog", std::string(249, 'c'), publisher, " ", std::nullopt},
      {"250-byte catalog", std::string(250, 'c'), publisher, "T", ConfigError::Kind::Catalog},
      {"empty catalog", "", publisher, "T", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = GameRef::make(c.catalog, c.publisher, c.title);
    ASSERT_EQ(got.has_value(), !c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(got.error().kind, *c.expected);
    }
  }
  EXPECT_EQ(GameRef::make("m", "0OIl", "t").error().message(),
            "the publisher \"0OIl\" is not an orvale public key: \"0OIl\" is not base58");
  EXPECT_EQ(GameRef::make("m", publisher, "").error().message(), "the game title is empty");
  EXPECT_EQ(GameRef::make(std::string(250, 'c'), publisher, "t").error().message(),
            "the catalog name is unusable: a store name has 1 to 255 bytes");

  const std::string pointer = "version https://git-lfs.github.com/v1\n";
  struct ModuleCase {
    const char* name;
    std::string records;
    std::string identity;
    std::optional<std::string> refused;
  };
  // The opening that gives a pointer away is 23 bytes long, ending with "git-lfs"; 22 bytes are
  // not enough. Empty modules pass, so success here does not mean that a module is usable code.
  // With two pointers the records contract is the one named.
  const ModuleCase modules[] = {
      {"22 bytes of the opening", pointer.substr(0, 22), "", std::nullopt},
      {"23 bytes", pointer.substr(0, 23), "", "orvale_records_contract.wasm"},
      {"identity pointer", "\0asm", pointer, "orvale_identity_delegate.wasm"},
      {"both: records named", pointer, pointer, "orvale_records_contract.wasm"},
      {"empty modules", "", "", std::nullopt},
  };
  for (const ModuleCase& c : modules) {
    SCOPED_TRACE(c.name);
    auto got = Contracts::make(to_bytes(c.records), to_bytes(c.identity));
    ASSERT_EQ(got.has_value(), !c.refused.has_value());
    if (c.refused) {
      EXPECT_EQ(got.error().message(),
                *c.refused +
                    " is a Git LFS pointer, not the contract build; fetch the real file with `git "
                    "lfs pull` or copy it from a checkout of orvale");
    }
  }
  // Empty modules are enough here, because only the achievements text is meant to fail.
  auto game = GameRef::make("main", publisher, "T");
  auto contracts = Contracts::make({}, {});
  auto bad_list = Config::make(*game, "Not An Id | x | y | z\n", *contracts);
  ASSERT_FALSE(bad_list.has_value());
  EXPECT_EQ(bad_list.error().kind, ConfigError::Kind::List);
  EXPECT_TRUE(bad_list.error().message().starts_with("line 1: "));
}

TEST(Config, Candidates) {
  using K = NodeKind;
  constexpr std::string_view kGuest = kGuestNode;
  struct Case {
    const char* name;
    std::optional<std::string> remembered;  // "play-node" contents
    std::optional<std::string> fixed;
    bool off = false;
    std::vector<NodeInUse> expected;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, false,
       {{"ws://127.0.0.1:7509", K::Own}, {std::string(kGuest), K::Guest}}},
      {"fixed equal to guest", std::nullopt, std::string(kGuest), false, {{std::string(kGuest), K::Fixed}}},
      {"fixed with off", "ws://r:1", std::string(kGuest), true, {{std::string(kGuest), K::Fixed}}},
      {"remembered own address", "ws://127.0.0.1:7509/\n", std::nullopt, false,
       {{"ws://127.0.0.1:7509/", K::Remembered}, {std::string(kGuest), K::Guest}}},
      {"remembered guest", std::string(kGuest) + "/", std::nullopt, false,
       {{std::string(kGuest) + "/", K::Guest}, {"ws://127.0.0.1:7509", K::Own}}},
      {"remembered guest, off", std::string(kGuest), std::nullopt, true,
       {{"ws://127.0.0.1:7509", K::Own}}},
      {"invalid remembered ignored", "ws://a", std::nullopt, false,
       {{"ws://127.0.0.1:7509", K::Own}, {std::string(kGuest), K::Guest}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    if (c.remembered) write_file(scratch.path() / "play-node", *c.remembered);
    Config config = make_config(scratch.path());
    // The setters work on rvalues and return the whole Config, so a named one has to be moved out
    // and assigned back.
    if (c.fixed) config = std::move(config).node(*c.fixed);
    if (c.off) config = std::move(config).guest_off();
    // Compares address and kind, in order: the right address in the wrong role fails.
    EXPECT_EQ(config.candidates(), c.expected);
  }
  ScratchDir scratch;
  // With the guest off, an own node that has the guest's address is dropped too. The list can thus
  // be empty, and callers must be ready for that.
  Config config = make_config(scratch.path()).local_node(std::string(kGuest)).guest_off();
  EXPECT_TRUE(config.candidates().empty());
  EXPECT_EQ(NodeInUse({"ws://x", K::Own}).message(), "playing through your own node ws://x");
  EXPECT_EQ(NodeInUse({"ws://x", K::Remembered}).message(), "playing through the node ws://x");
  EXPECT_EQ(NodeInUse({"ws://x", K::Guest}).message(), "playing through the public guest node ws://x");
}

TEST(Config, TokensByKind) {
  using K = NodeKind;
  struct Case {
    const char* name;
    NodeInUse node;
    std::optional<std::string> configured;
    std::optional<std::string> file;  // token file of the node
    std::optional<std::string> expected;
    bool made = false;  // a new token file appears
  };
  const Case cases[] = {
      {"fixed: configured", {"wss://f", K::Fixed}, "cfg", "file", "cfg"},
      {"fixed: none", {"wss://f", K::Fixed}, std::nullopt, "file", std::nullopt},
      {"remembered: configured first", {"wss://r", K::Remembered}, "cfg", "file", "cfg"},
      {"remembered: its file", {"wss://r", K::Remembered}, std::nullopt, "file", "file"},
      {"remembered: none made", {"wss://r", K::Remembered}, std::nullopt, std::nullopt, std::nullopt},
      {"own: none", {"ws://127.0.0.1:7509", K::Own}, "cfg", "file", std::nullopt},
      {"guest: file", {"wss://g", K::Guest}, "cfg", "file", "file"},
      {"guest: made", {"wss://g", K::Guest}, std::nullopt, std::nullopt, std::nullopt, true},
      {"remote plain ws: never", {"ws://10.0.0.1:7509", K::Fixed}, "cfg", std::nullopt, std::nullopt},
      {"remote plain ws remembered", {"ws://node.example", K::Remembered}, std::nullopt, "file",
       std::nullopt},
      {"loopback plain ws keeps it", {"ws://localhost:7509", K::Fixed}, "cfg", std::nullopt, "cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const fs::path file = scratch.path() / files::escaped("play-token", c.node.address);
    if (c.file) write_file(file, *c.file);
    Config config = make_config(scratch.path());
    if (c.configured) config = std::move(config).user_token(*c.configured);
    auto got = config.token_for(c.node);
    // Withholding a token is a normal answer, not an error, so the rows without a token must
    // succeed too.
    ASSERT_TRUE(got.has_value());
    if (c.made) {
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ((*got)->size(), 64u);
      // The made token has to be the one on disk, so that the next connection to the guest
      // presents it again.
      EXPECT_EQ(read_file(file), **got);
    } else {
      EXPECT_EQ(*got, c.expected);
      // Asking must not create a token file as a side effect for the other kinds.
      EXPECT_EQ(fs::exists(file), c.file.has_value());
    }
  }
}

TEST(Config, GuestAgreement) {
  ScratchDir scratch;
  Config config = make_config(scratch.path());
  const NodeInUse guest{std::string(kGuestNode), NodeKind::Guest};
  EXPECT_FALSE(config.guest_agreed(guest));
  // The choice is a copy: agreeing changes its own guest field and writes the consent file. The
  // config keeps Ask, yet its guest_agreed turns true because it looks for the file on each call.
  NodeChoice choice = config.node_choice();
  ASSERT_TRUE(choice.allow_guest().has_value());
  EXPECT_EQ(choice.guest, GuestUse::Agreed);
  EXPECT_TRUE(config.guest_agreed(guest));  // the file now exists
  EXPECT_EQ(config.guest(), GuestUse::Ask);

  // A failed write keeps Agreed in the copy.
  write_file(scratch.path() / "file", "x");
  // The settings directory is a regular file here, so the consent cannot be stored. Agreed is set
  // before the write, so the player's answer still holds for this copy, although no file backs it.
  NodeChoice blocked = make_config(scratch.path() / "file").node_choice();
  EXPECT_FALSE(blocked.allow_guest().has_value());
  EXPECT_EQ(blocked.guest, GuestUse::Agreed);
  EXPECT_TRUE(blocked.guest_agreed(guest));
}

// The same loopback address has two passes, the shared one and, with a token, one under its own
// name. Mixing them up would show the node the wrong pass.
TEST(Config, PassForUsesTheSettingsDirectory) {
  ScratchDir scratch;
  Config config = make_config(scratch.path());
  auto shared = config.pass_for({"ws://127.0.0.1:7509", NodeKind::Own}, false);
  auto own = config.pass_for({"ws://127.0.0.1:7509", NodeKind::Own}, true);
  ASSERT_TRUE(shared.has_value() && own.has_value());
  EXPECT_NE(*shared, *own);
  // With the trailing slash the address is still loopback without a token, so this reads play-pass
  // again instead of making a third pass.
  EXPECT_EQ(config.pass_for({"ws://127.0.0.1:7509/", NodeKind::Own}, false).value(), *shared);
  // Three calls, two files: each pass was stored once and directly in the override directory.
  EXPECT_EQ(names_in(scratch.path()),
            (std::vector<std::string>{"play-pass", "play-pass-ws_3a_2f_2f127.0.0.1_3a7509"}));
}

}  // namespace
}  // namespace orvale::play
