/*
 * Checks asset links from text to parts and back, then the gateway and site addresses built from
 * them. The link tables share the key from publisher(), and link_text() puts the scheme and that
 * key in front, so most parse cases spell out just what follows the key. Random links cover
 * combinations of odd characters, while the tables fix exact parts, error messages and the order
 * of the parser's steps. Expected site addresses are hashed here step by step instead of being
 * taken from SiteCodes, so a change in the hashed layout shows up as a mismatch.
 */
#include "orvale/catalog/asset_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "orvale/catalog/testing/catalog.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/blake3.hpp"

namespace orvale::catalog::asset_reference {
namespace {

// The key is built on the first call and then shared. Returning a reference matters in
// NodeUrlsOfALink, which takes begin() and end() of the key bytes from two separate calls.
const PublicKey& publisher() {
  static const PublicKey key = testing::key(1);
  return key;
}
std::string key_text() { return publisher().to_string(); }
std::string link_text(std::string_view rest) { return "orvale://" + key_text() + std::string(rest); }

// A seeded generator for the link round trips.
struct Rng {
  // The standard fixes the output of mt19937_64 for a given seed, so a failing link comes up again
  // on every run and platform. The std distributions carry no such guarantee; below() therefore
  // reduces with a plain modulo.
  std::mt19937_64 engine;
  std::uint64_t next() { return engine(); }
  // Gives 0 to n - 1; n must not be 0, as the modulo would divide by zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // Both bounds are included and count alphabet entries, not bytes: text(1, 12, ...) draws 1 +
  // below(12) entries. With four-byte characters that is at most 48 bytes, well under the 255
  // allowed for a work name. min must not exceed max, and the alphabet must not be empty.
  std::string text(std::size_t min, std::size_t max, const std::vector<std::string>& alphabet) {
    const std::size_t n = min + below(max - min + 1);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += alphabet[below(alphabet.size())];
    return out;
  }
};

TEST(AssetLink, SeededRandomLinksPrintAndParseBack) {
  // Characters that need encoding, that look like syntax, and non-ASCII ones.
  const std::vector<std::string> name_chars = {"a", "Z", "0", "-", ".", "_", "~", " ", "%", "/",
                                               "?", "#", "&", "=", "+", ":", "@", "\u00e9",
                                               "\u6c34", "\U0001F41F", "'", "\""};
  // make() splits the path at "/", so a "/" inside a random piece would create extra or empty
  // segments. Work and catalog names keep it, because there it is encoded as part of the name.
  std::vector<std::string> segment_chars;
  for (const auto& c : name_chars)
    if (c != "/") segment_chars.push_back(c);
  // No space here, since with_fragment() refuses White_Space. "#", "?" and "%" are fine because a
  // fragment is kept as written and starts at the first "#" of the text.
  const std::vector<std::string> fragment_chars = {"a", "#", "?", "/", "%", "\u00e9", "=", "&"};
  Rng rng{std::mt19937_64(0x9e3779b97f4a7c15ULL)};
  int made = 0;
  for (int i = 0; i < 400; ++i) {
    const std::string work = rng.text(1, 12, name_chars);
    std::string path;
    // 0 to 3 segments; with 0 the path stays empty, which make() takes as a link to the work
    // itself.
    const std::size_t segments = rng.below(4);
    for (std::size_t s = 0; s < segments; ++s) {
      if (s > 0) path += "/";
      path += rng.text(1, 6, segment_chars);
    }
    auto link = AssetLink::make(testing::key(static_cast<std::uint8_t>(1 + rng.below(3))), work, path);
    if (!link) continue;  // "." or ".." pieces
    if (rng.below(2)) link = link->with_catalog(rng.text(1, 8, name_chars));
    // After a refused catalog name, link holds an error and must not be dereferenced. The check
    // skips the fragment step, and the assertion below then reports the failure.
    if (link && rng.below(2)) link = link->with_fragment(rng.text(1, 8, fragment_chars));
    ASSERT_TRUE(link);
    ++made;
    const std::string text = link->to_string();
    SCOPED_TRACE(text);
    // Compares whole links, so publisher, work, segments, catalog and fragment must all survive
    // the trip.
    EXPECT_EQ(AssetLink::from_str(text), link);
  }
  // Skipped links check nothing, so a make() that refused nearly everything would otherwise pass.
  // At most 99 of the 400 may be skipped; pieces that are just dots are rare, a lone "." as work
  // having a chance of 1/12 times 1/22.
  EXPECT_GT(made, 300);
}

TEST(AssetLink, ParseResults) {
  // In the table, {} for catalog or fragment means absent, not an empty string.
  struct Case {
    std::string name;
    std::string text;
    std::string work;
    std::vector<std::string> segments;
    std::optional<std::string> catalog, fragment;
  };
  // The first "#" ends the query, and all after it is fragment, even "?" or a malformed "%zz". A
  // query is not split at "&", so "main&x=1" is one catalog name. A bare "#" gives no fragment,
  // and one trailing "/" adds no segment.
  const Case cases[] = {
      {"work only", link_text("/w"), "w", {}, {}, {}},
      {"space encoded", link_text("/Deep%20Water"), "Deep Water", {}, {}, {}},
      {"plus is no space", link_text("/a+b"), "a+b", {}, {}, {}},
      {"lower-case hex", link_text("/%c3%a9"), "\u00e9", {}, {}, {}},
      {"path", link_text("/w/a/b"), "w", {"a", "b"}, {}, {}},
      {"trailing slash dropped", link_text("/w/a/b/"), "w", {"a", "b"}, {}, {}},
      {"slash after the work", link_text("/w/"), "w", {}, {}, {}},
      {"catalog takes all after catalog=", link_text("/w?catalog=main&x=1"), "w", {}, "main&x=1",
       {}},
      {"empty fragment", link_text("/w#"), "w", {}, {}, {}},
      {"fragment as written", link_text("/w?catalog=m#top?x#%zz"), "w", {}, "m", "top?x#%zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = AssetLink::from_str(c.text);
    // Stops the whole test at the first text that does not parse, because the lines below
    // dereference the link.
    ASSERT_TRUE(link) << link.error().message();
    EXPECT_EQ(link->publisher(), publisher());
    EXPECT_EQ(link->work(), c.work);
    EXPECT_EQ(link->segments(), c.segments);
    EXPECT_EQ(link->catalog(), c.catalog);
    EXPECT_EQ(link->fragment(), c.fragment);
  }
  EXPECT_EQ(AssetLink::from_str(link_text("/Deep%20Water"))->to_string(), link_text("/Deep%20Water"));
  // Texts need not come back unchanged: "+" is printed as "%2B", hex digits turn upper-case and
  // the trailing "/" goes. Only link to text to link is exact.
  EXPECT_EQ(AssetLink::from_str(link_text("/a+b/%c3%a9/"))->to_string(), link_text("/a%2Bb/%C3%A9"));
}

TEST(AssetLink, ErrorsInStepOrder) {
  // "0" is not in the Base58 alphabet, so this key fails to decode. The message shows the key in
  // quotes.
  const std::string quote_key = "\"0bad\"";
  struct Case {
    std::string name;
    std::string text;
    std::string expected;
  };
  // Several texts hold two faults to fix the order of the steps: whitespace is reported before a
  // bad key, and a bad work or segment before a bad query. Names are checked after decoding, so
  // "%2e%2e" is refused like ".." and shown decoded. Encoding errors and catalog errors quote the
  // text as written.
  const Case cases[] = {
      {"other scheme", "http://x/y", "a reference starts with orvale://"},
      {"scheme case", "Orvale://" + key_text() + "/w", "a reference starts with orvale://"},
      {"space", link_text("/w x"), "a reference holds whitespace or a control character"},
      {"tab at the end", link_text("/w\t"), "a reference holds whitespace or a control character"},
      {"space in the fragment", link_text("/w#a b"),
       "a reference holds whitespace or a control character"},
      {"blank before the key is checked", "orvale://0bad /w",
       "a reference holds whitespace or a control character"},
      {"key alone", link_text(""), "the reference names no work"},
      {"key and a slash", link_text("/"), "the reference names no work"},
      {"bad key", "orvale://0bad/w", "the publisher is not a key: " + quote_key + " is not base58"},
      {"empty work", link_text("//x"), "the reference names no work"},
      {"work not hex", link_text("/a%zz"), "\"a%zz\" is not valid percent-encoding"},
      {"work cut short", link_text("/a%2"), "\"a%2\" is not valid percent-encoding"},
      {"work not UTF-8", link_text("/%ff"), "\"%ff\" is not valid percent-encoding"},
      {"work dot dot", link_text("/.."), "\"..\" is not a work name"},
      {"encoded dot", link_text("/%2e"), "\".\" is not a work name"},
      {"encoded control", link_text("/a%0a"), "\"a\\n\" is not a work name"},
      {"work before catalog", link_text("/..?x"), "\"..\" is not a work name"},
      {"doubled slash", link_text("/w/a//b"), "the path holds an empty segment"},
      {"leading slash", link_text("/w//a"), "the path holds an empty segment"},
      {"segment dot dot", link_text("/w/.."), "\"..\" is no file name inside a work"},
      {"encoded dot dot", link_text("/w/%2e%2e"), "\"..\" is no file name inside a work"},
      {"encoded slash", link_text("/w/a%2Fb"), "\"a/b\" is no file name inside a work"},
      {"segment not hex", link_text("/w/%zz"), "\"%zz\" is not valid percent-encoding"},
      {"segment before catalog", link_text("/w/a//b?x"), "the path holds an empty segment"},
      {"catalog and = only", link_text("/w?catalog="),
       "\"catalog=\" is no catalog anchor, the only parameter is catalog=<name>"},
      {"other parameter", link_text("/w?name=x"),
       "\"name=x\" is no catalog anchor, the only parameter is catalog=<name>"},
      {"bad catalog encoding", link_text("/w?catalog=%zz"),
       "\"catalog=%zz\" is no catalog anchor, the only parameter is catalog=<name>"},
      {"catalog with a control", link_text("/w?catalog=%01"),
       "\"catalog=%01\" is no catalog anchor, the only parameter is catalog=<name>"},
      {"empty query", link_text("/w?"),
       "\"\" is no catalog anchor, the only parameter is catalog=<name>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = AssetLink::from_str(c.text);
    // A text that parses by mistake yields "parsed", which matches no expected message, and
    // error() is not called on a link that holds a value.
    EXPECT_EQ(link ? "parsed" : link.error().message(), c.expected);
  }
}

TEST(AssetLink, MakeTakesPiecesLiterally) {
  struct Case {
    std::string name;
    std::string work, path;
    std::string expected;  // the text form's part after the key, or the error text
  };
  // make() is stricter than the parser about slashes: "a/" is refused here, while from_str() drops
  // one trailing "/". An empty work is a WorkName error here but NoWork in a parsed text. A
  // literal "%" is encoded itself, so "a%20b" prints as "a%2520b". The long name is one byte over
  // the limit of 255.
  const Case cases[] = {
      {"no path", "w", "", "/w"},
      {"two segments", "Deep Water", "a/b.png", "/Deep%20Water/a/b.png"},
      {"percent kept literally", "w", "a%20b", "/w/a%2520b"},
      {"slash in the work", "a/b", "", "/a%2Fb"},
      {"empty work", "", "", "\"\" is not a work name"},
      {"long work", std::string(256, 'a'), "", "\"" + std::string(256, 'a') + "\" is not a work name"},
      {"leading slash", "w", "/a", "the path holds an empty segment"},
      {"trailing slash", "w", "a/", "the path holds an empty segment"},
      {"dot dot", "w", "a/..", "\"..\" is no file name inside a work"},
      {"backslash", "w", "a\\b", "\"a\\\\b\" is no file name inside a work"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto link = AssetLink::make(publisher(), c.work, c.path);
    EXPECT_EQ(link ? link->to_string().substr(9 + key_text().size()) : link.error().message(),
              c.expected);
  }
  const AssetLink link = *AssetLink::make(publisher(), "w", "a/b");
  EXPECT_EQ(link.path(), "a/b");
  EXPECT_EQ(AssetLink::make(publisher(), "w", "")->path(), "");
  EXPECT_EQ(link.with_catalog("").error().message(),
            "\"\" is no catalog anchor, the only parameter is catalog=<name>");
  EXPECT_EQ(link.with_catalog("a\nb").error().kind, LinkError::Kind::CatalogAnchor);
  EXPECT_EQ(link.with_fragment("a b").error().message(),
            "a reference holds whitespace or a control character");
  // An empty fragment clears the field instead of storing "", so the result equals a link that
  // never had one.
  EXPECT_EQ(link.with_fragment("top")->with_fragment("")->fragment(), std::nullopt);
}

TEST(AssetLink, Embedded) {
  const AssetLink link = AssetLink::make(publisher(), "a b", "x")->with_catalog("m")->with_fragment("f").value();
  EXPECT_EQ(link.to_string(), link_text("/a%20b/x?catalog=m#f"));
  // The canonical text is encoded a second time: the space, already "%20", becomes "%2520", and
  // "?", "=" and "#" become "%3F", "%3D" and "%23". "/" and ":" are in the embeddable set, so the
  // scheme and key look the same.
  EXPECT_EQ(link.embedded(), link_text("/a%2520b/x%3Fcatalog%3Dm%23f"));
}

TEST(Gateway, NodeUrl) {
  entry::GameKey site;
  // node_url() just prints the site in Base58, so any fixed bytes will do.
  site.bytes.fill(7);
  const std::string b58 = encoding::base58::encode(site.bytes);
  struct Case {
    std::string name;
    std::string base, path;
    std::string expected;
  };
  const Case cases[] = {
      {"ws with a slash", "ws://node:7509/", "img/a b.png",
       "http://node:7509/v1/contract/web/" + b58 + "/img/a%20b.png"},
      {"wss", "wss://n", "x", "https://n/v1/contract/web/" + b58 + "/x"},
      {"http, slashes removed", "http://n//", "x", "http://n/v1/contract/web/" + b58 + "/x"},
      {"other base unchanged", "node", "x", "node/v1/contract/web/" + b58 + "/x"},
      {"empty path", "http://n", "", "http://n/v1/contract/web/" + b58 + "/"},
      {"empty pieces stay", "http://n", "a//b", "http://n/v1/contract/web/" + b58 + "/a//b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(node_url(c.base, site, c.path), c.expected);
  }
}

TEST(Gateway, SandboxMarker) {
  struct Case {
    std::string address, expected;
  };
  // The marker goes before the first "#", even when the fragment is empty. It is joined with "&"
  // if a "?" comes earlier; a "?" inside the fragment, as in "q#f?g", is left alone.
  const Case cases[] = {
      {"http://n/x", "http://n/x?__sandbox=1"},
      {"http://n/x?a=1", "http://n/x?a=1&__sandbox=1"},
      {"http://n/x#f", "http://n/x?__sandbox=1#f"},
      {"http://n/x?q#f?g", "http://n/x?q&__sandbox=1#f?g"},
      {"http://n/x#", "http://n/x?__sandbox=1#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(with_sandbox_marker(c.address), c.expected);
  }
}

TEST(Gateway, NodeUrlsOfALink) {
  const SiteCodes codes = SiteCodes::defaults();
  // Each site by hand: BLAKE3 of code, key and name.
  std::vector<std::string> sites;
  // The hash input is the code, the key and the name's raw bytes, with no separators or lengths
  // between them. The name goes in unencoded, with its space, not as "%20".
  for (const auto& code : codes.codes) {
    Bytes input(code.bytes.begin(), code.bytes.end());
    input.insert(input.end(), publisher().bytes().begin(), publisher().bytes().end());
    for (const char c : std::string_view("Deep Water")) input.push_back(static_cast<std::uint8_t>(c));
    sites.push_back(encoding::base58::encode(encoding::blake3::hash(input)));
  }
  // url() indexes sites with 0 and 1, so a different number of default codes must stop the test
  // here.
  ASSERT_EQ(sites.size(), 2u);
  const std::string base = "ws://n:1";
  const AssetLink plain = *AssetLink::make(publisher(), "Deep Water", "img/a.png");
  const AssetLink with_fragment = *plain.with_fragment("top");
  const auto url = [&](std::size_t i, std::string_view tail) {
    return "http://n:1/v1/contract/web/" + sites[i] + "/img/a.png" + std::string(tail);
  };
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
  EXPECT_EQ(plain.node_urls(base, codes, false), (std::vector{url(0, ""), url(1, "")}));
  // Without sandbox the fragment is left out, so both links give the same addresses.
  EXPECT_EQ(with_fragment.node_urls(base, codes, false), (std::vector{url(0, ""), url(1, "")}));
  EXPECT_EQ(plain.node_urls(base, codes, true),
            (std::vector{url(0, "?__sandbox=1"), url(1, "?__sandbox=1")}));
  EXPECT_EQ(with_fragment.node_urls(base, codes, true),
            (std::vector{url(0, "?__sandbox=1#top"), url(1, "?__sandbox=1#top")}));
  ASSERT_EQ(plain.sites(codes).size(), 2u);
  EXPECT_EQ(encoding::base58::encode(plain.sites(codes)[1].bytes), sites[1]);
}

TEST(SiteCodes, MovesAndNames) {
  const SiteCodes codes = SiteCodes::defaults();
  const auto all = codes.addresses(publisher(), "Reef");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0], all[1]);
  // The first code gives the current address and the others the earlier ones, so the order of
  // codes matters: putting another code first changes where a work is said to live now.
  const auto move = codes.site_move(publisher(), "Reef", "note");
  ASSERT_TRUE(move);
  EXPECT_EQ(move->work, "Reef");
  EXPECT_EQ(move->note, "note");
  EXPECT_EQ(move->earlier, (std::vector{all[1]}));
  EXPECT_EQ(move->current, all[0]);
  EXPECT_EQ(move->publisher, publisher());
  const SiteCodes one{{codes.codes[0]}};
  // With a single code there is no earlier address to move from, so no move is returned.
  EXPECT_FALSE(one.site_move(publisher(), "Reef", "note"));
  EXPECT_TRUE(codes.names(publisher(), "Reef", all[1]));
  EXPECT_FALSE(codes.names(publisher(), "Reef 2", all[1]));
  // The address is genuine for this work, but it comes from the second code, which this set does
  // not hold.
  EXPECT_FALSE(one.names(publisher(), "Reef", all[1]));
  EXPECT_EQ(site_address::SiteCode::of(to_bytes("abc")).bytes,
            encoding::blake3::hash(to_bytes("abc")));
}

}  // namespace
}  // namespace orvale::catalog::asset_reference
