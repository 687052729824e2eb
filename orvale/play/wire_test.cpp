/*
 * Compares encoded requests with layouts written out in hex, decodes hand-built answers both whole
 * and damaged, and drives Reassembler up to its limits. The inputs are assembled by hex() and
 * cat() from shared constants for one module and its keys. These constants are initialised in the
 * order they are defined, so one that uses another must stand below it.
 */
#include "orvale/play/wire.hpp"

#include <gtest/gtest.h>

#include "orvale/encoding/base58.hpp"

namespace orvale::play::wire {
namespace {

// Takes lowercase digits in pairs, with spaces allowed between pairs but not inside one. For "c0",
// c gives 12 and 0 gives 0, so the byte is 12 * 16 + 0 = 192. A single digit left at the end is
// dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
    i += 2;
  }
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The worked example's inputs: the empty WebAssembly module M, its hash H,
// parameters P, instance id I and delegate key K.
const Bytes kModule = hex("0061736d01000000");
// Serves as the code hash of both the contract and the delegate, because both are made from
// kModule.
const Bytes kH = hex("0d66d411a21e80d93afa1487b002a1867432c04ba1d08dc790d259639f6a69c4");
const Bytes kI = hex("493bba86f2d07508c8f39584b86d420515735fd1ffe75b40bc663bc0cd9516f1");
const Bytes kK = hex("a33908cc42159adeb8fd0c4db5ae8c5d8f507b00d62a469d816032ca2e019ff1");

// The input must be at most 32 bytes, or the copy would run past the array.
Hash32 h32(const Bytes& b) {
  Hash32 out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// The put case below spells out the same parameters as a length of 2 and aabb, so the two must
// change together.
Contract example_contract() {
  auto code = std::make_shared<const ContractCode>(ContractCode::from(kModule));
  return Contract::make(code, hex("aabb"));
}

TEST(Wire, KeysOfTheWorkedExample) {
  const Contract contract = example_contract();
  EXPECT_EQ(contract.key.code, h32(kH));
  EXPECT_EQ(contract.key.instance, h32(kI));
  EXPECT_EQ(encoding::base58::encode(kI), "5vsb15xzuQmAvg9dktPmvVmDvRVxovCL1RVPMkwF1Efa");
  const Delegate delegate = Delegate::make(kModule);
  EXPECT_EQ(delegate.key.key, h32(kK));
  EXPECT_EQ(delegate.key.code_hash, h32(kH));
}

TEST(Wire, RequestsByteForByte) {
  const Contract contract = example_contract();
  const Delegate delegate = Delegate::make(kModule);
  const Bytes pass(32, 0x5a);
  // 6 bytes here and 32 from pass make 38, or 0x26, the length that the application message case
  // expects ahead of the envelope.
  Bytes envelope = hex("020101010220");
  envelope.insert(envelope.end(), pass.begin(), pass.end());
  struct Case {
    const char* name;
    Bytes got;
    Bytes expected;
    std::size_t size;
  };
  // The sizes are stated apart from the bytes as a second check on the layouts. For the update: 8
  // for the tags, 64 for the key, 4 for the delta tag, 8 for the length and 3 of data make 87.
  const Case cases[] = {
      {"get", get_request(contract.key.instance), cat({hex("01000000 02000000"), kI, hex("000000")}), 43},
      {"register", register_delegate_request(delegate),
       cat({hex("00000000 01000000 00000000 00000000 0000000000000000 0800000000000000"), kModule,
            kH, kK, kH, Bytes(32, 0), Bytes(24, 0)}),
       192},
      {"application message", application_message_request(delegate.key, envelope),
       cat({hex("00000000 00000000"), kK, kH,
            hex("0000000000000000 0100000000000000 00000000 2600000000000000"), envelope,
            hex("0000000000000000 00")}),
       147},
      {"update", update_request(contract.key, hex("010203")),
       cat({hex("01000000 01000000"), kI, kH, hex("01000000 0300000000000000 010203")}), 87},
      {"put", put_request(contract, hex("010203")),
       cat({hex("01000000 00000000 00000000 00000000 0800000000000000"), kModule, kH,
            hex("0200000000000000 aabb"), kI, kH,
            hex("0300000000000000 010203 0000000000000000 00 00")}),
       159},
      {"close", close_request(), hex("05000000"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.size(), c.size);
    EXPECT_EQ(c.got, c.expected);
  }
}

// The worked answers.
const Bytes kGetAnswer = cat({hex("00000000 00000000 00000000"), kI, kH, hex("00 0300000000000000 010203")});
// One message in the list: tag 0, a 3-byte payload, an empty context and the flag.
const Bytes kDelegateAnswer = cat({hex("00000000 01000000"), kK, kH,
                                   hex("0100000000000000 00000000 0300000000000000 c0ffee "
                                       "0000000000000000 00")});
// The tags read from the outside in: an error result, kind 8, request error 0, contract error 2.
// The reason is one byte, 0x78, the letter x.
const Bytes kRefusal = cat({hex("01000000 08000000 00000000 02000000"), kI, kH,
                            hex("0100000000000000 78")});

TEST(Wire, AnswersRead) {
  auto get = decode_answer(kGetAnswer);
  ASSERT_TRUE(get.has_value()) << get.error();
  ASSERT_TRUE(std::holds_alternative<GetAnswer>(*get));
  EXPECT_EQ(std::get<GetAnswer>(*get).key.instance, h32(kI));
  EXPECT_EQ(std::get<GetAnswer>(*get).state, hex("010203"));
  EXPECT_EQ(kGetAnswer.size(), 88u);

  auto not_found = decode_answer(cat({hex("00000000 00000000 05000000"), kI}));
  ASSERT_TRUE(not_found.has_value());
  EXPECT_EQ(std::get<NotFoundAnswer>(*not_found).instance, h32(kI));

  auto put = decode_answer(cat({hex("00000000 00000000 01000000"), kI, kH}));
  ASSERT_TRUE(put.has_value());
  EXPECT_EQ(std::get<PutAnswer>(*put).key.code, h32(kH));

  // The 8 bytes after the key are not read by the decoder; the answer is accepted all the same.
  auto update = decode_answer(cat({hex("00000000 00000000 03000000"), kI, kH, Bytes(8, 0)}));
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(std::get<UpdateAnswer>(*update).key.instance, h32(kI));

  auto delegate = decode_answer(kDelegateAnswer);
  ASSERT_TRUE(delegate.has_value());
  EXPECT_EQ(kDelegateAnswer.size(), 104u);
  EXPECT_EQ(std::get<DelegateAnswer>(*delegate).key.key, h32(kK));
  // Compares an optional with plain bytes, so a missing payload fails here too.
  EXPECT_EQ(std::get<DelegateAnswer>(*delegate).payload, hex("c0ffee"));

  auto ok = decode_answer(hex("00000000 03000000"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(std::holds_alternative<OtherAnswer>(*ok));

  auto closed = decode_answer(hex("01000000 02000000"));
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(std::get<ErrorAnswer>(*closed).text, "client error: client disconnected");
  EXPECT_FALSE(std::get<ErrorAnswer>(*closed).contract_refusal);

  auto refusal = decode_answer(kRefusal);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(kRefusal.size(), 89u);
  EXPECT_EQ(std::get<ErrorAnswer>(*refusal).text,
            "client error: update error for contract 5vsb15xzuQmAvg9dktPmvVmDvRVxovCL1RVPMkwF1Efa, "
            "reason: x");
  EXPECT_TRUE(std::get<ErrorAnswer>(*refusal).contract_refusal);

  // Stream 7, index 1, total 2, then a length of 2 and the data.
  auto chunk = decode_answer(hex("00000000 04000000 07000000 01000000 02000000 0200000000000000 abcd"));
  ASSERT_TRUE(chunk.has_value());
  const auto& c = std::get<StreamChunk>(*chunk);
  EXPECT_EQ(c.stream, 7u);
  EXPECT_EQ(c.index, 1u);
  EXPECT_EQ(c.total, 2u);
  EXPECT_EQ(c.data, hex("abcd"));
}

// The four errors share one layout, so the tag alone has to decide both the wording and the
// refusal flag.
TEST(Wire, OnlyAPutOrUpdateErrorIsTheContractsRefusal) {
  const std::string id = "5vsb15xzuQmAvg9dktPmvVmDvRVxovCL1RVPMkwF1Efa";
  struct Case {
    const char* name;
    std::uint32_t kind;
    std::string text;
    bool refusal;
  };
  const Case cases[] = {
      {"get", 0, "failed to get contract " + id + ", reason: slow", false},
      {"put", 1, "put error for contract " + id + ", reason: slow", true},
      {"update", 2, "update error for contract " + id + ", reason: slow", true},
      {"subscribe", 3, "failed to subscribe for contract " + id + ", reason: slow", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kinds used are 0 to 3, so the lowest byte holds the whole little-endian u32.
    const Bytes kind{static_cast<std::uint8_t>(c.kind), 0, 0, 0};
    auto got = decode_answer(cat({hex("01000000 08000000 00000000"), kind, kI, kH,
                                  hex("0400000000000000"), to_bytes("slow")}));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(std::get<ErrorAnswer>(*got).text, "client error: " + c.text);
    EXPECT_EQ(std::get<ErrorAnswer>(*got).contract_refusal, c.refusal);
  }
  // A missing contract is no refusal either.
  auto missing = decode_answer(cat({hex("01000000 08000000 00000000 06000000"), kI}));
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_EQ(std::get<ErrorAnswer>(*missing).text, "client error: missing contract: " + id);
  EXPECT_FALSE(std::get<ErrorAnswer>(*missing).contract_refusal);
}

TEST(Wire, DelegateAnswerWalksOtherMessagesFirst) {
  // A context update and a user-input request ahead of the application message.
  const Bytes answer = cat({hex("00000000 01000000"), kK, kH, hex("0300000000000000"),
                            hex("02000000 0100000000000000 ff"),
                            hex("01000000 09000000 0100000000000000 aa 0100000000000000 "
                                "0100000000000000 bb"),
                            hex("00000000 0100000000000000 42 0000000000000000 00")});
  // Had the walk misjudged the size of an earlier message by even one byte, the next tag would be
  // read from the wrong place and 42 would not be found.
  auto got = decode_answer(answer);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(std::get<DelegateAnswer>(*got).payload, hex("42"));

  // A lone context update with an empty body: the answer reads correctly, but without a payload.
  const Bytes none = cat({hex("00000000 01000000"), kK, kH, hex("0100000000000000 02000000 0000000000000000")});
  auto empty = decode_answer(none);
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(std::get<DelegateAnswer>(*empty).payload.has_value());
}

// The loops ignore the result because damage need not be an error: a changed state byte, for
// example, still gives a readable answer. What they check is that decoding returns at all.
TEST(Wire, DamagedAnswersNeverCrash) {
  for (const Bytes& answer : {kGetAnswer, kDelegateAnswer, kRefusal}) {
    for (std::size_t cut = 0; cut < answer.size(); ++cut) {
      (void)decode_answer(ByteView(answer).first(cut));
    }
    for (std::size_t i = 0; i < answer.size(); ++i) {
      // Flips the lowest bit, the highest bit and then all bits of each byte. A length of 3 thus
      // becomes 2, 131 or 252.
      for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
        Bytes damaged = answer;
        damaged[i] ^= flip;
        (void)decode_answer(damaged);
      }
    }
  }
  struct Case {
    const char* name;
    Bytes message;
  };
  // These must be refused. The cut state announces 4 bytes and has 3. The huge message count meets
  // an empty rest, where 0 / 4 allows no element.
  const Case cases[] = {
      {"empty", {}},
      {"result 2", hex("02000000")},
      {"cut state", cat({hex("00000000 00000000 00000000"), kI, kH, hex("00 0400000000000000 010203")})},
      {"huge length", cat({hex("00000000 00000000 00000000"), kI, kH, hex("00 ffffffffffffffff")})},
      {"bad option tag", cat({hex("00000000 00000000 00000000"), kI, kH, hex("02 0000000000000000")})},
      {"unknown answer tag", hex("00000000 09000000")},
      {"huge message count", cat({hex("00000000 01000000"), kK, kH, hex("ffffffffffffff7f")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode_answer(c.message).has_value());
  }
}

TEST(Wire, ReassemblyInIndexOrder) {
  Reassembler streams;
  auto chunk = [](std::uint32_t stream, std::uint32_t index, std::uint32_t total, std::string_view data) {
    return StreamChunk{stream, index, total, to_bytes(data)};
  };
  // Index 1 arrives first, and stream 1 completes while stream 0 is still open, so this covers
  // both sorting by index and keeping streams apart.
  EXPECT_EQ(streams.take(chunk(0, 1, 3, "bb")).value(), std::nullopt);
  EXPECT_EQ(streams.take(chunk(1, 0, 1, "z")).value(), to_bytes("z"));
  EXPECT_EQ(streams.take(chunk(0, 0, 3, "aa")).value(), std::nullopt);
  EXPECT_EQ(streams.take(chunk(0, 2, 3, "cc")).value(), to_bytes("aabbcc"));

  struct Case {
    const char* name;
    std::vector<StreamChunk> chunks;  // the last one fails
  };
  const Case cases[] = {
      {"index past total", {chunk(2, 3, 3, "x")}},
      {"zero total", {chunk(2, 0, 0, "x")}},
      {"changed total", {chunk(2, 0, 3, "x"), chunk(2, 1, 4, "x")}},
      {"twice", {chunk(2, 0, 3, "x"), chunk(2, 0, 3, "x")}},
      {"too many chunks", {chunk(2, 0, kMaxChunks + 1, "x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Reassembler per case, since the cases share stream number 2 and a leftover stream
    // would affect the next one. The chunks before the last must be accepted, so the refusal is
    // pinned to the last.
    Reassembler fresh;
    for (std::size_t i = 0; i + 1 < c.chunks.size(); ++i) ASSERT_TRUE(fresh.take(c.chunks[i]).has_value());
    EXPECT_FALSE(fresh.take(c.chunks.back()).has_value());
  }
  Reassembler big;
  // 52428801 bytes: one part fits, but two make 104857602, which is 2 over kMaxAssembled. The
  // failure must also release the first part.
  const std::size_t part = kMaxAssembled / 2 + 1;
  ASSERT_TRUE(big.take(StreamChunk{5, 0, 2, Bytes(part, 1)}).has_value());
  EXPECT_FALSE(big.take(StreamChunk{5, 1, 2, Bytes(part, 1)}).has_value());
  EXPECT_EQ(big.open_streams(), 0u);
  EXPECT_EQ(big.held(), 0u);
}

TEST(Wire, ReassemblyBoundsWhatIsHeldAcrossStreams) {
  // Open streams: each one announcing the most chunks holds only what came.
  Reassembler many;
  for (std::uint32_t stream = 0; stream < kMaxOpenStreams; ++stream) {
    ASSERT_TRUE(many.take(StreamChunk{stream, 0, kMaxChunks, to_bytes("x")}).has_value());
  }
  // 16 streams of one data byte and 64 bytes of cost each: 16 * 65 = 1040, however many chunks
  // they announce.
  EXPECT_EQ(many.held(), kMaxOpenStreams * (1 + kPartCost));
  auto refused = many.take(StreamChunk{99, 0, 2, to_bytes("x")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the node opened more than 16 answer streams at once");
  // A chunk of an open stream still joins it, and a finished stream frees
  // its place.
  ASSERT_TRUE(many.take(StreamChunk{0, 1, kMaxChunks, to_bytes("y")}).has_value());
  // The second chunk of stream 0 adds another 65 bytes, giving 1105. The refused stream 99 added
  // nothing.
  EXPECT_EQ(many.held(), (kMaxOpenStreams + 1) * (1 + kPartCost));
  Reassembler freed;
  // 48 streams in a row, three times the limit. If finished streams kept their place, the 17th
  // would be refused.
  for (std::uint32_t stream = 0; stream < 3 * kMaxOpenStreams; ++stream) {
    EXPECT_EQ(freed.take(StreamChunk{stream, 0, 1, to_bytes("z")}).value(), to_bytes("z"));
  }
  EXPECT_EQ(freed.held(), 0u);

  // Bytes: streams each under their own bound, together over kMaxHeld.
  Reassembler held;
  // 34952533 bytes, so three such chunks hold 104857599 bytes of data, one below kMaxHeld. The
  // cost of 3 * 64 = 192 bytes is what takes the third over the limit.
  const std::size_t third = kMaxHeld / 3;
  ASSERT_TRUE(held.take(StreamChunk{1, 0, 2, Bytes(third, 1)}).has_value());
  ASSERT_TRUE(held.take(StreamChunk{2, 0, 2, Bytes(third, 2)}).has_value());
  auto over = held.take(StreamChunk{3, 0, 2, Bytes(third, 3)});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "the node's answer streams hold more than 104857600 bytes at once");
  // Stream 3 was opened before its chunk was refused, so this checks that it was removed again and
  // that the other two kept what they held.
  EXPECT_EQ(held.open_streams(), 2u);
  EXPECT_EQ(held.held(), 2 * (third + kPartCost));
}

}  // namespace
}  // namespace orvale::play::wire
