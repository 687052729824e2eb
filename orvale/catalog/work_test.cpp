/*
 * Checks that works survive a write and a read back, that bad bodies and file names are refused,
 * and that web addresses are validated, taken apart and found in free text. Read cases start as a
 * list of test fields, which become body bytes, then Fields, then a Work or an error, so the wire
 * form is tested too. The tests share no state, and the loops trace the current case so that a
 * failure names it.
 */
#include "orvale/catalog/work.hpp"

#include <gtest/gtest.h>

#include <string>

#include "orvale/catalog/testing/catalog.hpp"

namespace orvale::catalog::work {
namespace {

using testing::body_of;
using testing::site_key;
using testing::number_field;
using testing::text_field;
using testing::TestField;

std::string key_text(std::uint8_t n) {
  const auto key = site_key(n);
  return std::string(as_text(key));
}

// value() throws on a body Fields::read refuses, so an error returned here comes from Work::read
// itself.
std::expected<Work, DecodeError> read(const std::vector<TestField>& fields) {
  const Bytes body = body_of(fields);
  return Work::read(fields::Fields::read(body).value());
}

TEST(Work, EachKindWritesAndReadsBack) {
  const Work works[] = {
      Work::page(site_key(1)),
      *Work::bundle(site_key(2), Media::Image, "art/fish.png"),
      *Work::bundle(site_key(3), Media::Audio, "a/b.ogg"),
      *Work::bundle(site_key(4), Media::Video, "clip.webm"),
      Work::web(*WebAddress::from_str("https://example.org/fen")),
  };
  for (const Work& w : works) {
    // The variant index tells hosted (0) from web (1); the first four works all trace as 0.
    SCOPED_TRACE(w.value().index());
    fields::FieldWriter writer;
    w.write(writer);
    const Bytes body = writer.finish();
    EXPECT_EQ(Work::read(fields::Fields::read(body).value()), w);
  }
  // The hosted image's fields, byte for byte.
  fields::FieldWriter writer;
  works[1].write(writer);
  EXPECT_EQ(writer.finish(), body_of({number_field(1, 1), text_field(2, key_text(2)),
                                      text_field(3, "art/fish.png")}));
  fields::FieldWriter web;
  works[4].write(web);
  EXPECT_EQ(web.finish(), body_of({number_field(1, 4), text_field(4, "https://example.org/fen")}));
  // A moved work writes nothing; its own form is field 1 = 5.
  fields::FieldWriter moved;
  Work::moved().write(moved);
  EXPECT_TRUE(moved.finish().empty());
  Work::write_moved(moved);
  EXPECT_EQ(moved.finish(), body_of({number_field(1, 5)}));
  // Kind 5 settles the read: "ignored" is 7 bytes, a malformed key for a hosted work, yet it
  // raises no error here.
  EXPECT_EQ(read({number_field(1, 5), text_field(2, "ignored")}), Work::moved());
}

TEST(Work, ReadErrors) {
  struct Case {
    std::string name;
    std::vector<TestField> body;
    std::string expected;
  };
  // Each body has one problem in the fields its kind needs, and the message shows which check met
  // it. 255 still fits a byte and is reported as an unknown kind, while 300 must be malformed: cut
  // to a byte it would become 44 and be reported as a kind nobody wrote. Dropping one byte of the
  // key gives the 31-byte case.
  const Case cases[] = {
      {"page not at index.html",
       {number_field(1, 0), text_field(2, key_text(1)), text_field(3, "start.html")},
       "invalid work: a page is shown at index.html, not at \"start.html\""},
      {"unknown kind", {number_field(1, 9)}, "invalid work: unknown kind of work 9"},
      {"largest unknown kind", {number_field(1, 255)}, "invalid work: unknown kind of work 255"},
      {"kind past a byte", {number_field(1, 300)}, "field 1 is malformed"},
      {"no kind", {}, "the body lacks field 1"},
      {"kind not a number", {text_field(1, "")}, "field 1 is malformed"},
      {"31-byte key", {number_field(1, 2), text_field(2, key_text(1).substr(1)),
                       text_field(3, "a.ogg")},
       "field 2 is malformed"},
      {"no key", {number_field(1, 2), text_field(3, "a.ogg")}, "the body lacks field 2"},
      {"no file", {number_field(1, 2), text_field(2, key_text(1))}, "the body lacks field 3"},
      {"file not UTF-8", {number_field(1, 1), text_field(2, key_text(1)), text_field(3, "\xff")},
       "field 3 is malformed"},
      {"bad file", {number_field(1, 1), text_field(2, key_text(1)), text_field(3, "a//b.png")},
       "invalid work: \"a//b.png\" is not a file name inside the bundle"},
      {"no address", {number_field(1, 4)}, "the body lacks field 4"},
      {"bad address", {number_field(1, 4), text_field(4, "ftp://x")},
       "invalid work: \"ftp://x\" is not an http or https address of at most 255 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = read(c.body);
    // A read that wrongly succeeds gives an empty text, which equals none of the expected
    // messages, so it fails the case too.
    EXPECT_EQ(w ? "" : w.error().message(), c.expected);
  }
}

TEST(Work, BundleRules) {
  EXPECT_EQ(Work::bundle(site_key(1), Media::Page, "index.html"), Work::page(site_key(1)));
  EXPECT_EQ(Work::bundle(site_key(1), Media::Page, "art/fish.png").error().message(),
            "a page is shown at index.html, not at \"art/fish.png\"");
  // The extension is not compared with the media.
  EXPECT_TRUE(Work::bundle(site_key(1), Media::Audio, "fish.png"));
  EXPECT_TRUE(Work::bundle(site_key(1), Media::Image, std::string(255, 'a')));
  EXPECT_FALSE(Work::bundle(site_key(1), Media::Image, std::string(256, 'a')));
}

TEST(Work, FileNamesAndMedia) {
  for (const std::string name : {"a/b.ogg", "index.html", "a b/c"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(valid_file(name));
  }
  // A slash at the start, at the end or doubled leaves an empty part, which is refused like "."
  // and "..".
  for (const std::string name : {"", "/a", "a/", "a//b", "./a", "a/../b", "a\\b", "a\tb", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(valid_file(name));
  }
  struct Case {
    std::string name;
    std::optional<Media> expected;
  };
  // The text after the last dot decides, so "a.png.txt" suggests nothing although it contains
  // ".png". "index.html" gives none as well, because a page is not guessed from its name.
  const Case cases[] = {
      {"Fish.PNG", Media::Image}, {"a.svg", Media::Image},     {"song.Opus", Media::Audio},
      {"a.flac", Media::Audio},   {"clip.webm", Media::Video}, {"a.m4v", Media::Video},
      {"index.html", std::nullopt}, {"README", std::nullopt},  {"name.", std::nullopt},
      {"a.png.txt", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_of_file(c.name), c.expected);
  }
  EXPECT_EQ(to_string(Media::Page), "page");
  EXPECT_EQ(to_string(Media::Video), "video");
}

TEST(WebAddress, Checks) {
  for (const std::string text : {"https://a", "http://a", "https://a/b?c#d"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(WebAddress::from_str(text));
  }
  const std::string long_address = "https://" + std::string(248, 'a');  // 256 bytes
  for (const std::string text : {"https://", "http:/x", "HTTP://x", "https:///x", "https://?q",
                                 "https://#f", "https://a b", "https://a\u00a0b", "https://a\x7f",
                                 "ftp://x", long_address.c_str()}) {
    SCOPED_TRACE(text);
    const auto a = WebAddress::from_str(text);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().kind, WorkError::Kind::NotWebAddress);
    EXPECT_EQ(a.error().text, text);
  }
  EXPECT_TRUE(WebAddress::from_str("https://" + std::string(247, 'a')));  // 255 bytes
}

TEST(WebAddress, HostAndNodeParts) {
  EXPECT_EQ(WebAddress::from_str("https://user@a:8080/path?q#f")->host(), "a:8080");
  EXPECT_EQ(WebAddress::from_str("http://a?q")->host(), "a");
  struct Case {
    std::string text;
    std::optional<std::string_view> site_id, node_path, node_file;
  };
  // The first case shows the three cuts: the id ends at the next "/", the path keeps query and
  // fragment, and the file drops both. An empty file means a site id with no file after it, unlike
  // none, which means no site id. In the last case the host ends at "?", so the familiar path is
  // just query text.
  const Case cases[] = {
      {"https://a/v1/contract/web/Ab3/img/a.png?x=1#top", "Ab3",
       "/v1/contract/web/Ab3/img/a.png?x=1#top", "img/a.png"},
      {"https://a/v1/contract/web/Ab3", "Ab3", "/v1/contract/web/Ab3", ""},
      {"https://a/v1/contract/web/Ab3?x", "Ab3", "/v1/contract/web/Ab3?x", ""},
      {"https://a/v1/contract/web/", std::nullopt, std::nullopt, std::nullopt},
      {"https://a/v1/contract/other/Ab3", std::nullopt, std::nullopt, std::nullopt},
      {"https://a?/v1/contract/web/Ab3", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = WebAddress::from_str(c.text).value();
    EXPECT_EQ(a.site_id(), c.site_id);
    EXPECT_EQ(a.node_path(), c.node_path);
    EXPECT_EQ(a.node_file(), c.node_file);
  }
}

// The pieces as texts, addresses marked with <>.
std::vector<std::string> shown(const std::vector<TextPiece>& pieces) {
  std::vector<std::string> out;
  for (const TextPiece& p : pieces) {
    if (const auto* text = std::get_if<std::string_view>(&p))
      out.emplace_back(*text);
    else
      out.push_back("<" + std::string(std::get<WebAddress>(p).text()) + ">");
  }
  return out;
}

TEST(SplitAddresses, PiecesInOrder) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"two addresses", "see https://a/x, then http://b.",
       {"see ", "<https://a/x>", ", then ", "<http://b>", "."}},
      {"failed candidate", "https:// and more", {"https:// and more"}},
      {"empty", "", {}},
      {"address alone", "https://a", {"<https://a>"}},
      {"all trailing punctuation", "(https://a/b).,;:!?)]}'\"*~_|^` end",
       {"(", "<https://a/b>", ").,;:!?)]}'\"*~_|^` end"}},
      {"punctuation inside stays", "https://a/b_c.d", {"<https://a/b_c.d>"}},
      {"http inside https search", "xhttps://a", {"x", "<https://a>"}},
      {"candidate of punctuation only", "http://.)", {"http://.)"}},
      {"failed then good", "http:///x https://ok", {"http:///x ", "<https://ok>"}},
      {"no-break space ends it", "https://a\u00a0b", {"<https://a>", "\u00a0b"}},
      {"adjacent", "https://a\nhttps://b", {"<https://a>", "\n", "<https://b>"}},
      {"control inside fails", "https://a\x01" "b c", {"https://a\x01" "b c"}},
      {"too long fails", "https://" + std::string(250, 'a'), {"https://" + std::string(250, 'a')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pieces = split_addresses(c.text);
    EXPECT_EQ(shown(pieces), c.expected);
    // Joined without the <> marks, the pieces must give back the text byte for byte, so no cut may
    // lose or repeat anything.
    std::string joined;
    for (const TextPiece& p : pieces) {
      if (const auto* text = std::get_if<std::string_view>(&p))
        joined += *text;
      else
        joined += std::get<WebAddress>(p).text();
    }
    EXPECT_EQ(joined, c.text);
  }
}

}  // namespace
}  // namespace orvale::catalog::work
