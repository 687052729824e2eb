/*
 * Checks persona derivation against a hash put together in the test from explicit index bytes, so
 * the byte order is stated rather than computed. Public keys are then compared with those made
 * directly from the derived seeds. The remaining tests fix the wording for senders, the layout of
 * the key an application is kept under, and the bytes of a refusal.
 */
#include "orvale/identity_protocol/delegate.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "orvale/domain/tags.hpp"
#include "orvale/identity_protocol/testing.hpp"

namespace orvale::identity_protocol::delegate {
namespace {

using identity::keys::SecretKey;

// SHA-256 of the persona tag, the master seed and the 8 index bytes given.
Seed hashed_persona(const Seed& master, std::array<std::uint8_t, 8> index) {
  // The caller supplies the index already in bytes, which keeps this helper from repeating a
  // byte-order mistake of the tested code.
  Bytes hashed(domain::kPersonaTag.begin(), domain::kPersonaTag.end());
  hashed.insert(hashed.end(), master.begin(), master.end());
  hashed.insert(hashed.end(), index.begin(), index.end());
  Seed out;
  crypto_hash_sha256(out.data(), hashed.data(), hashed.size());
  return out;
}

TEST(PersonaSeed, IsTheMasterForZeroAndHashesTheIndexBigEndian) {
  const Seed master = testing::seeded_seeds(1, 7)[0];
  EXPECT_EQ(persona_seed(master, 0), master);
  struct Case {
    std::string name;
    std::uint64_t persona;
    std::array<std::uint8_t, 8> index;
  };
  // 256 moves the 1 up by one byte, and the next case has a different value in each byte, so a
  // reversed or misplaced byte would show. The largest index sets all 64 bits.
  const Case cases[] = {
      {"1", 1, {0, 0, 0, 0, 0, 0, 0, 1}},
      {"256", 256, {0, 0, 0, 0, 0, 0, 1, 0}},
      {"0x0102030405060708", 0x0102030405060708ULL, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"largest", ~std::uint64_t{0}, {255, 255, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(persona_seed(master, c.persona), hashed_persona(master, c.index));
  }
  // The same persona number under another master must give another seed.
  EXPECT_NE(persona_seed(master, 1), persona_seed(testing::seeded_seeds(1, 8)[0], 1));
}

TEST(PersonaPublicKey, IsTheKeyOfThePersonaSeed) {
  const Seed master = testing::seeded_seeds(1, 9)[0];
  EXPECT_EQ(persona_public_key(master, 0), SecretKey::from_seed(master).public_key());
  for (const std::uint64_t n : {1ULL, 2ULL, 1000ULL}) {
    SCOPED_TRACE(n);
    const auto key = persona_public_key(master, n);
    EXPECT_EQ(key, SecretKey::from_seed(persona_seed(master, n)).public_key());
    EXPECT_NE(key, persona_public_key(master, 0));
  }
}

TEST(Delegate, NamesSendersAndKeysApps) {
  // Base58 writes each leading zero byte as '1', so an id of 32 zero bytes becomes 32 of them.
  EXPECT_EQ(who(AppId{}), "The Freenet app " + std::string(32, '1'));
  EXPECT_EQ(who(std::nullopt), "The orvale command line, or a page your node cannot name,");
  AppId app;
  app.fill(0xAB);
  const auto key = allowed_app_key(app);
  // Four bytes of prefix followed by the 32 raw bytes of the id, not their base58 form.
  ASSERT_EQ(key.size(), 36u);
  EXPECT_EQ(as_text(ByteView(key).first(4)), "app:");
  EXPECT_TRUE(std::equal(app.begin(), app.end(), key.begin() + 4));
}

TEST(Delegate, RefusesWithAnEmptyReasonStillWritten) {
  const protocol::Response r = refused("");
  EXPECT_EQ(r, protocol::Response{protocol::reply::Refused{""}});
  // Comparing the complete encoding pins it byte for byte, so leaving out the empty reason would
  // fail here.
  EXPECT_EQ(r.encode(), (Bytes{0x02, 0x01, 0x01, 0x0A, 0x0E, 0x00}));
  EXPECT_EQ(refused("busy").debug_text(), "Refused(\"busy\")");
}

}  // namespace
}  // namespace orvale::identity_protocol::delegate
