/*
 * Checks parsing, lookup and writing of field bodies. The parsing tests use hand-written bytes, so
 * framing is tested apart from the writer; most lookup tests build their body with the writer and
 * then read it. Writer output is compared byte for byte, which fixes the format itself and not
 * just the round trip. Bodies are held in named variables, because the parsed fields are views
 * into them.
 */
#include "orvale/fields/fields.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvale::fields {
namespace {

using Kind = FieldError::Kind;

// Joins byte runs, so that a case can set nine FF bytes among literal ones.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(FieldsRead, ParsesOrRefusesWholeBodies) {
  struct Case {
    std::string name;
    Bytes body;
    std::optional<Kind> error;  // nothing: reads
    std::size_t count = 0;
  };
  const Bytes nine_ff(9, 0xFF);
  // The huge length case holds a well-formed length of 2^64 - 1 with no bytes after it: the number
  // reader accepts it, and the comparison with the remaining size gives Truncated. With 02 as its
  // tenth byte the same length is already refused as a number, hence Overlong.
  const Case cases[] = {
      {"empty body", {}, std::nullopt, 0},
      {"two fields", {0x01, 0x01, 0x00, 0x02, 0x00}, std::nullopt, 2},
      {"tag alone", {0x05}, Kind::Truncated},
      {"length past the end", {0x05, 0x02, 0x41}, Kind::Truncated},
      {"tag cut inside its number", {0x85}, Kind::Truncated},
      {"length cut inside its number", {0x05, 0x85}, Kind::Truncated},
      {"error after a good field", {0x01, 0x00, 0x05}, Kind::Truncated},
      {"largest tag", cat({nine_ff, {0x01, 0x00}}), std::nullopt, 1},
      {"tenth tag byte 2", cat({nine_ff, {0x02, 0x00}}), Kind::Overlong},
      {"tenth tag byte 0x81", cat({nine_ff, {0x81, 0x00, 0x00}}), Kind::Overlong},
      {"overlong length", cat({{0x01}, nine_ff, {0x02}}), Kind::Overlong},
      {"huge length", cat({{0x01}, nine_ff, {0x01}}), Kind::Truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fields = Fields::read(c.body);
    if (c.error) {
      ASSERT_FALSE(fields);
      EXPECT_EQ(fields.error().kind, *c.error);
    } else {
      // The streamed message is evaluated only when the assertion fails, which is when error() may
      // be called.
      ASSERT_TRUE(fields) << fields.error().message();
      EXPECT_EQ(fields->entries().size(), c.count);
    }
  }
}

TEST(FieldsRead, LargestTagGivesOneEmptyField) {
  // Nine FF bytes and the 01 set below form the tag 2^64 - 1; the final 00 is its length.
  Bytes body(11, 0xFF);
  body[9] = 0x01;
  body[10] = 0x00;
  const auto fields = Fields::read(body);
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->entries().size(), 1u);
  EXPECT_EQ(fields->entries()[0].tag, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(fields->entries()[0].bytes.empty());
}

TEST(FieldsLookup, EmptyBodyHasNothing) {
  const Bytes body;
  const auto fields = Fields::read(body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->get(0), std::nullopt);
  // value() throws if the lookup failed, so this also shows that absence is not an error.
  EXPECT_EQ(fields->text(1).value(), std::nullopt);
  EXPECT_EQ(fields->number(1).value(), std::nullopt);
  EXPECT_EQ(fields->array<32>(1).value(), std::nullopt);
  EXPECT_TRUE(fields->all(1).empty());
  const auto missing = fields->required(42);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), (FieldError{Kind::Missing, 42}));
  EXPECT_EQ(missing.error().message(), "the body lacks field 42");
}

TEST(FieldsLookup, RepeatedTagsGiveTheFirstAndAllInOrder) {
  const Bytes body = FieldWriter().number(3, 7).text(9, "x").number(3, 8).finish();
  const auto fields = Fields::read(body);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->number(3).value(), 7u);
  EXPECT_EQ(fields->get(3)->size(), 1u);
  EXPECT_EQ((*fields->get(3))[0], 7);
  // The same byte 07 serves as the number 7 and as one-character text: the type comes from the
  // lookup, not from the body.
  EXPECT_EQ(fields->text(3).value(), std::string_view("\x07"));
  const auto all = fields->all(3);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0][0], 7);
  EXPECT_EQ(all[1][0], 8);
  // The views point into the body that was read.
  EXPECT_GE(all[1].data(), body.data());
  // Strictly less, as the one-byte view of the last field must start inside the body.
  EXPECT_LT(all[1].data(), body.data() + body.size());
}

TEST(FieldsLookup, TypedReadsRefuseMalformedFields) {
  struct Case {
    std::string name;
    Bytes field_bytes;
    std::optional<std::uint64_t> number;  // nothing: Malformed
  };
  // Nine FF bytes and 01 make 2^64 - 1; the same nine followed by 02 would need a 65th bit.
  Bytes max(9, 0xFF);
  max.push_back(0x01);
  Bytes overlong(9, 0xFF);
  overlong.push_back(0x02);
  const Case cases[] = {
      {"zero", {0x00}, 0},
      {"padded zero", {0x80, 0x00}, 0},
      {"300", {0xAC, 0x02}, 300},
      {"max", max, std::numeric_limits<std::uint64_t>::max()},
      {"empty", {}, std::nullopt},
      {"byte after the number", {0x05, 0x00}, std::nullopt},
      {"ends while continuing", {0x80}, std::nullopt},
      {"overlong", overlong, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The writer does not inspect the bytes it is given, so a malformed number can sit in a body
    // whose framing is good.
    const Bytes body = FieldWriter().bytes(5, c.field_bytes).finish();
    const auto fields = Fields::read(body);
    ASSERT_TRUE(fields);
    const auto got = fields->number(5);
    if (c.number) {
      EXPECT_EQ(got.value(), *c.number);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), (FieldError{Kind::Malformed, 5}));
    }
  }
}

TEST(FieldsLookup, TextAndArrayChecks) {
  const Bytes key(32, 0xAB);
  // Field 4 cannot be UTF-8, where FF never occurs; field 7 is one byte short of 32, and field 8
  // has exactly 32.
  const Bytes body = FieldWriter()
                         .bytes(4, Bytes{0xFF, 0xFE})
                         .text(6, "caf\xC3\xA9")
                         .bytes(7, Bytes(31, 1))
                         .bytes(8, key)
                         .finish();
  const auto fields = Fields::read(body);
  ASSERT_TRUE(fields);
  const auto bad_text = fields->text(4);
  ASSERT_FALSE(bad_text);
  EXPECT_EQ(bad_text.error(), (FieldError{Kind::Malformed, 4}));
  EXPECT_EQ(bad_text.error().message(), "field 4 is malformed");
  EXPECT_EQ(fields->text(6).value(), std::string_view("caf\xC3\xA9"));
  const auto short_array = fields->array<32>(7);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().kind, Kind::Malformed);
  const auto array = fields->array<32>(8);
  // Two layers: the lookup must not have failed, and the field must be present.
  ASSERT_TRUE(array && *array);
  EXPECT_TRUE(std::equal(key.begin(), key.end(), (*array)->begin()));
  // A failed lookup leaves the others usable.
  EXPECT_EQ(fields->text(6).value(), std::string_view("caf\xC3\xA9"));
}

TEST(FieldWriter, WritesShortestForms) {
  struct Case {
    std::string name;
    Bytes written;
    Bytes expected;
  };
  // Tag 1 and length 0A, which is ten, come before the ten bytes of 2^64 - 1.
  Bytes max{0x01, 0x0A};
  max.insert(max.end(), 9, 0xFF);
  max.push_back(0x01);
  // Tag 200 takes two bytes: its low seven bits, 48 in hexadecimal, become C8 with the
  // continuation bit, and 200 >> 7 = 1 follows.
  const Case cases[] = {
      {"number 0", FieldWriter().number(1, 0).finish(), {0x01, 0x01, 0x00}},
      {"number 300", FieldWriter().number(1, 300).finish(), {0x01, 0x02, 0xAC, 0x02}},
      {"number max", FieldWriter().number(1, std::numeric_limits<std::uint64_t>::max()).finish(),
       max},
      {"bytes tag 200", FieldWriter().bytes(200, Bytes{7, 8, 9}).finish(),
       {0xC8, 0x01, 0x03, 7, 8, 9}},
      {"text", FieldWriter().text(2, "hi").finish(), {0x02, 0x02, 'h', 'i'}},
      {"order kept", FieldWriter().number(9, 1).number(2, 1).finish(), {9, 1, 1, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.written, c.expected);
  }
}

TEST(FieldWriter, FinishCopiesAndKeepsWriting) {
  FieldWriter writer;
  writer.number(1, 1);
  const Bytes first = writer.finish();
  EXPECT_EQ(writer.finish(), first);
  writer.text(2, "later");
  const Bytes second = writer.finish();
  // The copy taken before the second write must not show the field added later.
  const auto a = Fields::read(first);
  const auto b = Fields::read(second);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->get(2), std::nullopt);
  EXPECT_EQ(b->text(2).value(), std::string_view("later"));
}

TEST(FieldError, Texts) {
  EXPECT_EQ((FieldError{Kind::Truncated}).message(), "the body ends in the middle of a field");
  EXPECT_EQ((FieldError{Kind::Overlong}).message(), "a number in the body is too long");
  EXPECT_EQ((FieldError{Kind::Missing, 18446744073709551615ULL}).message(),
            "the body lacks field 18446744073709551615");
}

}  // namespace
}  // namespace orvale::fields
