/*
 * Tests the Ed25519 layer from two sides: the internal functions against the RFC vectors,
 * libsodium and hand-built signatures, and the key classes through texts, tagged signatures,
 * copies and ordering. Keys come from fixed seeds and the random bytes from a fixed generator, so
 * a failure repeats on the next run. The tests that call libsodium directly run sodium_init first;
 * beyond that they share no state and can run in any order. The hand-built signatures satisfy the
 * bare verification equation, so a refusal can only come from the strict checks.
 */
#include "orvale/identity/keys.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "orvale/encoding/base58.hpp"
#include "orvale/internal/ed25519.hpp"
#include "orvale/internal/edwards25519.hpp"

namespace orvale::identity::keys {
namespace {

// Reads two digits per byte, so "af82" gives af 82. The empty text gives no bytes, which is the
// message of RFC test 1, and an odd last digit is left out because the loop needs a full pair.
Bytes unhex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// The text must hold at least 2 * N digits: copy_n reads N bytes whatever the length of b.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view hex) {
  const Bytes b = unhex(hex);
  std::array<std::uint8_t, N> out{};
  std::copy_n(b.begin(), N, out.begin());
  return out;
}

// Seeds that differ in n give different keys, so a test can name its key by one small number.
Seed seed_of(std::uint8_t n) {
  Seed seed{};
  seed.fill(n);
  return seed;
}

// RFC 8032, section 7.1, tests 1 to 3 (raw Ed25519, no tag or prefix).
TEST(Ed25519, Rfc8032Vectors) {
  struct Case {
    std::string name;
    std::string secret, public_key, message, signature;
  };
  const Case cases[] = {
      {"test 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"test 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"test 3", "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<std::uint8_t, 64> secret;
    std::array<std::uint8_t, 32> public_key;
    // What the RFC calls the secret key is the 32-byte seed; the call expands it into the 64-byte
    // secret that ed25519_sign takes.
    internal::ed25519_keypair(fixed<32>(c.secret), secret, public_key);
    EXPECT_EQ(public_key, fixed<32>(c.public_key));
    const Bytes message = unhex(c.message);
    const auto signature = internal::ed25519_sign(secret, message);
    // Ed25519 signatures are deterministic, so the bytes can be compared and not just verified.
    EXPECT_EQ(signature, fixed<64>(c.signature));
    EXPECT_TRUE(internal::ed25519_verify(public_key, message, signature));
    EXPECT_TRUE(internal::decodes_to_point(public_key));
    // The same key made through SecretKey.
    EXPECT_EQ(SecretKey::from_seed(fixed<32>(c.secret)).public_key().bytes(), public_key);
  }
}

// The group order L, little-endian.
constexpr std::array<std::uint8_t, 32> kOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// A point is encoded as its y, little-endian, with the sign of x in the top bit. The identity is x
// = 0, y = 1, hence 01 and then 31 zero bytes.
std::array<std::uint8_t, 32> identity_point() {
  std::array<std::uint8_t, 32> p{};
  p[0] = 1;
  return p;
}

// Each block builds a signature for which [S]B = R + [k]A holds and expects a refusal. A verifier
// reduced to the equation alone would pass the three of them.
TEST(Ed25519, StrictVerificationRefusesWhatTheEquationAlonePasses) {
  ASSERT_GE(sodium_init(), 0);
  const Bytes message = to_bytes("strict");

  // S + L satisfies the equation as S does, but is not reduced.
  {
    std::array<std::uint8_t, 64> secret;
    std::array<std::uint8_t, 32> a;
    internal::ed25519_keypair(seed_of(3), secret, a);
    auto signature = internal::ed25519_sign(secret, message);
    ASSERT_TRUE(internal::ed25519_verify(a, message, signature));
    // Adds L to S byte by byte from the low end. A byte sum is at most 255 + 255 + 1 = 511, so the
    // carry into the next byte is 0 or 1. The equation survives because [L]B is the identity.
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      carry += signature[32 + i] + kOrder[i];
      signature[32 + i] = static_cast<std::uint8_t>(carry);
      carry >>= 8;
    }
    // S is below L and L is below 2^253, so the sum stays under 2^254 and fits the 32 bytes. A
    // carry left here would mean that the test built some other value.
    ASSERT_EQ(carry, 0u);
    EXPECT_FALSE(internal::ed25519_verify(a, message, signature));
  }

  // R of small order: R = identity and S = k * a make [S]B = R + [k]A hold.
  {
    std::array<std::uint8_t, 64> secret;
    std::array<std::uint8_t, 32> a_point;
    internal::ed25519_keypair(seed_of(4), secret, a_point);
    std::uint8_t h[64];
    // Recovers the secret scalar a behind the public key. The secret starts with the seed, so
    // hashing its first 32 bytes repeats the RFC 8032 expansion; the three lines after it clamp
    // the lower half: the low three bits and the top bit are cleared and bit 254 is set.
    crypto_hash_sha512(h, secret.data(), 32);
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    const auto r = identity_point();
    // R, A and the message, copied into a buffer of their size.
    Bytes k_input(r.size() + a_point.size() + message.size());
    auto end = std::copy(r.begin(), r.end(), k_input.begin());
    end = std::copy(a_point.begin(), a_point.end(), end);
    std::copy(message.begin(), message.end(), end);
    std::uint8_t k_wide[64], k[32], s[32];
    // k is the SHA-512 of R, A and the message, reduced from 64 bytes modulo L, in the same order
    // as the verifier hashes them. Another order would give another k, and the signature would
    // then fail for the wrong reason.
    crypto_hash_sha512(k_wide, k_input.data(), k_input.size());
    crypto_core_ed25519_scalar_reduce(k, k_wide);
    crypto_core_ed25519_scalar_mul(s, k, h);
    // The equation holds: [S]B equals [k]A.
    std::uint8_t sb[32], ka[32];
    // The noclamp forms are needed because s and k are plain scalars: clamping would change their
    // bits and the two points would no longer match. These asserts prove that the equation holds,
    // so the refusal below is owed to R alone.
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(sb, s), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(ka, k, a_point.data()), 0);
    ASSERT_EQ(std::memcmp(sb, ka, 32), 0);
    std::array<std::uint8_t, 64> signature;
    std::copy(r.begin(), r.end(), signature.begin());
    std::copy(s, s + 32, signature.begin() + 32);
    EXPECT_FALSE(internal::ed25519_verify(a_point, message, signature));
  }

  // A key of small order: with A = R = identity and S = 0 the equation holds
  // for every message.
  {
    // The zeros leave S = 0 and byte 0 makes R the identity. [0]B is the identity, and so is R +
    // [k]A for any k, so the hash of the message plays no part.
    std::array<std::uint8_t, 64> signature{};
    signature[0] = 1;
    EXPECT_FALSE(internal::ed25519_verify(identity_point(), message, signature));
  }
}

TEST(PointDecoding, EdgeEncodings) {
  struct Case {
    std::string name;
    std::string hex;
    bool valid;
  };
  // 60 digits are 30 bytes; with one byte before and one after, each text that uses it has the 32
  // bytes fixed<32> needs. The field prime p is 2^255 - 19, or ed ff .. ff 7f.
  const std::string ff30(60, 'f');
  // The sign bit decides several cases. For y = 0 there are two roots x, so both signs decode; for
  // y = 1 and y = p - 1 the only x is 0, which has no negative form, so the sign bit is refused.
  // From y = p on, the encoding is not canonical and is refused even though y reduced modulo p may
  // lie on the curve.
  const Case cases[] = {
      {"zero", std::string(64, '0'), true},
      {"y = 0 with the sign bit", std::string(62, '0') + "80", true},
      {"identity", "01" + std::string(62, '0'), true},
      {"x = 0 with the sign bit", "01" + std::string(60, '0') + "80", false},
      {"y = p - 1", "ec" + ff30 + "7f", true},
      {"y = p - 1 with the sign bit", "ec" + ff30 + "ff", false},
      {"y = p", "ed" + ff30 + "7f", false},
      {"y = p + 1", "ee" + ff30 + "7f", false},
      {"y = 2^255 - 1", "ff" + ff30 + "7f", false},
      {"y = 2 is not on the curve", "02" + std::string(62, '0'), false},
      {"y = 7 is not on the curve", "07" + std::string(62, '0'), false},
      {"y = 3", "03" + std::string(62, '0'), true},
      {"base point", "5866666666666666666666666666666666666666666666666666666666666666", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(internal::decodes_to_point(fixed<32>(c.hex)), c.valid);
    // PublicKey has to accept exactly what the internal check accepts, points of small order
    // included.
    EXPECT_EQ(PublicKey::from_bytes(fixed<32>(c.hex)).has_value(), c.valid);
  }
}

TEST(PointDecoding, AgreesWithLibsodiumOnRandomBytes) {
  // libsodium's point addition decodes both operands without a canonical or
  // order check, so it succeeds exactly for encodings that decode (apart
  // from y >= p and the x = 0 sign cases, which random bytes do not hit).
  ASSERT_GE(sodium_init(), 0);
  // A fixed start makes the 2000 inputs the same on each run, and the trace of i then names the
  // failing one.
  std::uint64_t state = 12345;
  int valid = 0;
  const auto base = fixed<32>("5866666666666666666666666666666666666666666666666666666666666666");
  for (int i = 0; i < 2000; ++i) {
    std::array<std::uint8_t, 32> bytes;
    for (auto& b : bytes) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      // Takes the top byte of the state, because the low bits of such a generator repeat after
      // short periods.
      b = static_cast<std::uint8_t>(state >> 56);
    }
    // Even rounds clear the sign bit and odd rounds keep the random one, so both signs of x are
    // met.
    bytes[31] &= (i % 2) ? 0xFF : 0x7F;
    std::uint8_t sum[32];
    const bool sodium_ok = crypto_core_ed25519_add(sum, bytes.data(), base.data()) == 0;
    SCOPED_TRACE(i);
    ASSERT_EQ(internal::decodes_to_point(bytes), sodium_ok);
    valid += sodium_ok;
  }
  // About half of all y have a square root.
  EXPECT_GT(valid, 800);
  // About 1000 of 2000 should decode. The wide bounds do not test the generator; they show that
  // the comparison above met plenty of inputs of both kinds.
  EXPECT_LT(valid, 1200);
}

TEST(PublicKeyText, ParsesOrRefuses) {
  using Kind = KeyError::Kind;
  const std::string key_text = SecretKey::from_seed(seed_of(1)).public_key().to_string();
  struct Case {
    std::string name;
    std::string text;
    std::optional<KeyError> error;  // nothing: parses
    std::string message;
  };
  // A leading '1' in Base58 stands for one zero byte, so 31, 32 and 33 ones give exactly those
  // lengths, and the middle one is y = 0, a valid point. The empty text is valid Base58 for no
  // bytes, which makes it WrongLength and not NotBase58.
  const Case cases[] = {
      {"a real key", key_text, std::nullopt, ""},
      {"32 ones: the zero key", std::string(32, '1'), std::nullopt, ""},
      {"empty", "", KeyError{Kind::WrongLength, {}, 0}, "a key has 32 bytes, this has 0"},
      {"digit 0", "0", KeyError{Kind::NotBase58, "0", 0}, "\"0\" is not base58"},
      {"blank inside", key_text.substr(0, 10) + " " + key_text.substr(10),
       KeyError{Kind::NotBase58, key_text.substr(0, 10) + " " + key_text.substr(10), 0}, ""},
      {"quote shown escaped", "a\"b", KeyError{Kind::NotBase58, "a\"b", 0},
       "\"a\\\"b\" is not base58"},
      {"31 bytes", std::string(31, '1'), KeyError{Kind::WrongLength, {}, 31},
       "a key has 32 bytes, this has 31"},
      {"33 bytes", std::string(33, '1'), KeyError{Kind::WrongLength, {}, 33},
       "a key has 32 bytes, this has 33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto key = PublicKey::from_str(c.text);
    if (!c.error) {
      ASSERT_TRUE(key) << key.error().message();
      // A text that parses must come back unchanged, so a key has one text form.
      EXPECT_EQ(key->to_string(), c.text);
      continue;
    }
    ASSERT_FALSE(key);
    // Compares the whole error: the kind, the refused text and the decoded length.
    EXPECT_EQ(key.error(), *c.error);
    // An empty message in a case means that the display text is not checked, as for the blank
    // inside a key.
    if (!c.message.empty()) {
      EXPECT_EQ(key.error().message(), c.message);
    }
  }
}

TEST(PublicKeyText, InvalidPointAndOverlongTexts) {
  // The Base58 text of 32 bytes that are not a point (y = 2).
  Bytes bytes(32, 0);
  bytes[0] = 2;
  const auto key = PublicKey::from_str(encoding::base58::encode(bytes));
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind, KeyError::Kind::InvalidPoint);
  EXPECT_EQ(key.error().message(), "the bytes are not a valid public key");
  // A text far too long is refused without decoding it.
  const auto huge = PublicKey::from_str(std::string(100000, 'z'));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind, KeyError::Kind::WrongLength);
  // The length reported for an undecoded text is a lower bound, so the test asks only that it
  // exceeds 32 and pins no number.
  EXPECT_GT(huge.error().length, 32u);
}

TEST(PublicKeyText, FormatsAndParsesBack) {
  for (std::uint8_t n = 0; n < 20; ++n) {
    SCOPED_TRACE(n);
    const PublicKey key = SecretKey::from_seed(seed_of(n)).public_key();
    const std::string text = key.to_string();
    // 32 zero bytes would give the shortest text, 32 ones. The longest has 44 digits, since 58^43
    // is below 2^256 and 58^44 is above it.
    EXPECT_GE(text.size(), 32u);
    EXPECT_LE(text.size(), 44u);
    EXPECT_EQ(PublicKey::from_str(text), key);
  }
}

TEST(TaggedSignatures, PurposeTagAndMessageAllMatter) {
  const SecretKey secret = SecretKey::from_seed(seed_of(9));
  const PublicKey& key = secret.public_key();
  const Bytes message = to_bytes("a record statement");
  const Signature signature = secret.sign(6, message);
  EXPECT_TRUE(key.verifies(6, message, signature));
  // Purpose 6 signs with tag byte 7; purposes 5 and 7 check tags 6 and 8, so the signed bytes
  // differ in that one byte.
  EXPECT_FALSE(key.verifies(5, message, signature));
  EXPECT_FALSE(key.verifies(7, message, signature));
  EXPECT_EQ(secret.sign_tagged(7, message), signature);
  // purpose 255 wraps to tag 0.
  EXPECT_EQ(tag_of(255), 0);
  EXPECT_EQ(secret.sign(255, message), secret.sign_tagged(0, message));
  // The signed bytes are prefix, tag, message.
  EXPECT_TRUE(internal::ed25519_verify(key.bytes(), tagged_message(7, message), signature));
  // Any changed message byte or signature byte fails.
  for (std::size_t i = 0; i < message.size(); ++i) {
    Bytes changed = message;
    changed[i] ^= 0x01;
    EXPECT_FALSE(key.verifies(6, changed, signature)) << i;
  }
  // Bytes 0 to 31 change R and bytes 32 to 63 change S. In the last byte the flipped bit lifts S
  // above L, as a reduced S has at most 0x10 there.
  for (std::size_t i = 0; i < signature.size(); ++i) {
    Signature changed = signature;
    changed[i] ^= 0x20;
    EXPECT_FALSE(key.verifies(6, message, changed)) << i;
  }
  // Another key does not verify it.
  EXPECT_FALSE(SecretKey::from_seed(seed_of(10)).public_key().verifies(6, message, signature));
}

// Parsing and verifying have different rules: y = 0 is a curve point, so the key parses, but it
// has small order, so verifies refuses it whatever the signature.
TEST(TaggedSignatures, ZeroKeyVerifiesNothing) {
  const auto zero = PublicKey::from_str(std::string(32, '1'));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->bytes(), PublicKey::Raw{});
  std::array<std::uint8_t, 64> identity_signature{};
  identity_signature[0] = 1;
  const Bytes message = to_bytes("m");
  EXPECT_FALSE(zero->verifies(6, message, Signature{}));
  EXPECT_FALSE(zero->verifies(6, message, identity_signature));
  EXPECT_FALSE(zero->verifies(6, message, SecretKey::from_seed(seed_of(1)).sign(6, message)));
}

TEST(SecretKey, SeedAndCopies) {
  const Seed seed = seed_of(77);
  const SecretKey secret = SecretKey::from_seed(seed);
  EXPECT_EQ(secret.seed(), seed);
  SecretKey copy = secret;
  EXPECT_EQ(copy.public_key(), secret.public_key());
  // The temporary is wiped when this statement ends, so the copy must hold its own bytes. The
  // checks below also show that assigning to the copy left the first key as it was.
  copy = SecretKey::from_seed(seed_of(78));
  EXPECT_NE(copy.public_key(), secret.public_key());
  EXPECT_EQ(secret.sign(1, to_bytes("x")), SecretKey::from_seed(seed).sign(1, to_bytes("x")));
}

TEST(PublicKey, OrdersByBytes) {
  // Both are valid points, y = 0 and y = 1, and they differ in byte 0, which is compared first.
  Bytes low(32, 0), high(32, 0);
  high[0] = 1;  // identity: 01 00 .. 00
  const auto a = PublicKey::from_bytes(ByteView(low));
  const auto b = PublicKey::from_bytes(ByteView(high));
  ASSERT_TRUE(a && b);
  EXPECT_LT(*a, *b);
  EXPECT_EQ(PublicKey::from_bytes(ByteView(Bytes(31, 0))).error().kind,
            KeyError::Kind::WrongLength);
}

}  // namespace
}  // namespace orvale::identity::keys
