/*
 * Checks the agreed key against a second route: libsodium converts both keys itself, multiplies
 * them, and the test hashes that product by the same rule. One helper makes repeatable key pairs,
 * one computes the product, one hashes it, and one shifts a public key by the point of order 2.
 * The tests then cover ordinary pairs in both directions, keys that must give nothing, and keys of
 * mixed order, where the hash has to use the bytes as given although the product equals that of
 * the unshifted key.
 */
#include "orvale/identity_protocol/agreement.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "orvale/domain/tags.hpp"
#include "orvale/identity_protocol/testing.hpp"

namespace orvale::identity_protocol::agreement {
namespace {

using identity::keys::PublicKey;
using identity::keys::SecretKey;
using Raw = std::array<std::uint8_t, 32>;

std::vector<SecretKey> seeded_keys(std::size_t n, std::uint64_t from) {
  std::vector<SecretKey> keys;
  for (const auto& seed : testing::seeded_seeds(n, from))
    keys.push_back(SecretKey::from_seed(seed));
  return keys;
}

// The agreed key by the rule, from a product computed elsewhere.
AgreedKey expected_key(const Raw& product, const Raw& a, const Raw& b) {
  // The byte order is part of the rule: tag, product, lower key, higher key. Arrays compare from
  // their first byte, so swapping a and b leaves the result unchanged.
  Bytes hashed(domain::kAgreementTag.begin(), domain::kAgreementTag.end());
  hashed.insert(hashed.end(), product.begin(), product.end());
  const Raw& lower = a < b ? a : b;
  const Raw& higher = a < b ? b : a;
  hashed.insert(hashed.end(), lower.begin(), lower.end());
  hashed.insert(hashed.end(), higher.begin(), higher.end());
  AgreedKey key;
  crypto_hash_sha256(key.data(), hashed.data(), hashed.size());
  return key;
}

// The X25519 product through libsodium's own key conversions, which take
// keys of the main subgroup only.
Raw sodium_product(const SecretKey& ours, const PublicKey& theirs) {
  // The 64-byte secret form is rebuilt from the seed because the conversion below expects that
  // layout; it yields the clamped scalar, while the public key becomes a u-coordinate.
  std::uint8_t secret[64];
  const auto seed = ours.seed();
  std::uint8_t public_bytes[32];
  crypto_sign_ed25519_seed_keypair(public_bytes, secret, seed.data());
  std::uint8_t scalar[32], u[32];
  EXPECT_EQ(crypto_sign_ed25519_sk_to_curve25519(scalar, secret), 0);
  EXPECT_EQ(crypto_sign_ed25519_pk_to_curve25519(u, theirs.bytes().data()), 0);
  Raw product;
  EXPECT_EQ(crypto_scalarmult(product.data(), scalar, u), 0);
  return product;
}

// -P = (-x, y) and P + T = (-x, -y) for T = (0, -1), the point of order 2:
// y becomes p - y and the sign of x flips.
Raw plus_order_two(const Raw& key) {
  // p = 2^255 - 19 in little-endian order: 0xED first, then 0xFF bytes, and 0x7F last.
  Raw p;
  p.fill(0xFF);
  p[0] = 0xED;
  p[31] = 0x7F;
  Raw y = key;
  // Bit 255 carries the sign of x and is no part of y, so it must go before the subtraction.
  y[31] &= 0x7F;
  Raw out;
  int borrow = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Subtraction byte by byte from the lowest. For p[0] = 237 and y[0] = 255, d is -18, which is
    // stored as 0xEE with a borrow of 1 for the next byte.
    const int d = p[i] - y[i] - borrow;
    out[i] = static_cast<std::uint8_t>(d & 0xFF);
    borrow = d < 0 ? 1 : 0;
  }
  // For a canonical y the difference stays below 2^255, so the top bit is free. The XOR puts the
  // opposite sign there: 0x80 gives 0, and 0 gives 0x80.
  out[31] = static_cast<std::uint8_t>(out[31] | ((key[31] & 0x80) ^ 0x80));
  return out;
}

TEST(Agree, BothSidesAgree) {
  const auto alice = seeded_keys(16, 1), bob = seeded_keys(16, 2);
  for (std::size_t i = 0; i < alice.size(); ++i) {
    SCOPED_TRACE(i);
    const auto ab = agree(alice[i], bob[i].public_key());
    const auto ba = agree(bob[i], alice[i].public_key());
    ASSERT_TRUE(ab && ba);
    EXPECT_EQ(*ab, *ba);
    // The product is libsodium's X25519 of the converted keys.
    EXPECT_EQ(*ab, expected_key(sodium_product(alice[i], bob[i].public_key()),
                                alice[i].public_key().bytes(), bob[i].public_key().bytes()));
    // Another partner gives another key.
    const auto other = agree(alice[i], bob[(i + 1) % bob.size()].public_key());
    // The neighbouring index wraps at the end, so the last key is paired with the first partner.
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *ab);
  }
}

TEST(Agree, GivesNothingForUnusableKeys) {
  const SecretKey ours = seeded_keys(1, 3)[0];
  const auto raw = [](std::initializer_list<std::uint8_t> low, std::uint8_t last) {
    Raw r{};
    std::copy(low.begin(), low.end(), r.begin());
    r[31] = last;
    return r;
  };
  // p - 1, that is y = -1, differs from p in the first byte alone: 0xEC against 0xED.
  Raw minus_one;
  minus_one.fill(0xFF);
  minus_one[0] = 0xEC;
  minus_one[31] = 0x7F;
  Raw y_is_p = minus_one;
  y_is_p[0] = 0xED;
  const Raw order8_a = {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
                        0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
                        0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05};
  const Raw order8_b = {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                        0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                        0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};
  Raw order8_a_negated = order8_a;
  // Setting the sign bit keeps y and negates x, which gives another point of the same order.
  order8_a_negated[31] |= 0x80;
  struct Case {
    std::string name;
    Raw key;
    bool is_point;
  };
  const Case cases[] = {
      {"y = 2 has no x", raw({2}, 0), false},
      {"y = p is not canonical", y_is_p, false},
      {"x = 0 with the sign bit", raw({1}, 0x80), false},
      {"identity (y = 1)", raw({1}, 0), true},
      {"order 2 (y = -1)", minus_one, true},
      {"order 4 (y = 0)", raw({}, 0), true},
      {"order 4, other sign", raw({}, 0x80), true},
      {"order 8", order8_a, true},
      {"order 8, negated", order8_a_negated, true},
      {"order 8, another", order8_b, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PublicKey::from_bytes(c.key).has_value(), c.is_point);
    // Two different steps lead to nothing here. Keys that are no point stop at decoding; the
    // small-order ones decode, but the clamped scalar is a multiple of 8, so their product is all
    // zero.
    EXPECT_EQ(agree(ours, c.key), std::nullopt);
    if (c.is_point) {
      // The typed overload can be tried for real points alone, since a PublicKey cannot be built
      // from the other cases.
      EXPECT_EQ(agree(ours, PublicKey::from_bytes(c.key).value()), std::nullopt);
    }
  }
}

TEST(Agree, AcceptsKeysOfMixedOrder) {
  const auto ours = seeded_keys(4, 4), theirs = seeded_keys(4, 5);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    const Raw mixed = plus_order_two(theirs[i].public_key().bytes());
    const auto key = PublicKey::from_bytes(mixed);
    ASSERT_TRUE(key);
    // libsodium's conversion refuses it.
    std::uint8_t u[32];
    EXPECT_NE(crypto_sign_ed25519_pk_to_curve25519(u, mixed.data()), 0);
    // The clamped scalar is a multiple of 8, so the order-2 part drops out
    // of the product; the keys hashed in are the ones given.
    const auto agreed = agree(ours[i], *key);
    // Success here shows that agreement does not go through the libsodium conversion that just
    // failed.
    ASSERT_TRUE(agreed);
    EXPECT_EQ(*agreed, expected_key(sodium_product(ours[i], theirs[i].public_key()),
                                    ours[i].public_key().bytes(), mixed));
  }
}

}  // namespace
}  // namespace orvale::identity_protocol::agreement
