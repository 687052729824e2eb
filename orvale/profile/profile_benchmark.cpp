// Reading a full profile record body (256 trusted, 128 blocked and 256
// ignored keys, 32 fields, a 32 KiB stylesheet in its theme) and building a
// page stylesheet around a 32 KiB custom stylesheet.
#include <benchmark/benchmark.h>

#include <string>

#include "orvale/fields/fields.hpp"
#include "orvale/profile/profile.hpp"
#include "orvale/theme/page.hpp"

namespace {

using namespace orvale;

// Numbers here go up to 639, beyond one byte. The low byte fills the seed and the high byte
// replaces its first byte: 44 and 300 both fill with 0x2c, but start with 0 and 1.
identity::keys::PublicKey key(int n) {
  identity::keys::Seed seed;
  seed.fill(static_cast<std::uint8_t>(n));
  seed[0] = static_cast<std::uint8_t>(n >> 8);
  return identity::keys::SecretKey::from_seed(seed).public_key();
}

// A stylesheet of about `size` bytes of ordinary rules.
std::string stylesheet(std::size_t size) {
  std::string css;
  // A rule takes about 60 bytes, so the margin of 80 keeps the result within `size`.
  for (int i = 0; css.size() + 80 < size; ++i)
    css += ".c" + std::to_string(i) + " p { color: #102030; margin: 0 4px; font-weight: 700; }\n";
  return css;
}

// Each key set is filled exactly to its limit, from ranges that do not overlap: 0 to 255, 256 to
// 383 and 384 to 639. One more key in any of them would make decode refuse the body.
Bytes full_body() {
  fields::FieldWriter body;
  body.text(1, "A full profile").text(2, std::string(2048, 'a'));
  for (int i = 0; i < 256; ++i) body.bytes(3, key(i).bytes());
  for (int i = 256; i < 384; ++i) body.bytes(4, key(i).bytes());
  for (int i = 384; i < 640; ++i) body.bytes(6, key(i).bytes());
  body.text(5, "avatar.png");
  for (int i = 0; i < 32; ++i)
    body.bytes(7, fields::FieldWriter()
                      .text(1, "field-" + std::to_string(i))
                      .text(2, std::string(100, 'v'))
                      .finish());
  body.bytes(8, fields::FieldWriter()
                    .text(1, "#ff8800")
                    .text(5, "hand")
                    .text(10, stylesheet(32 * 1024 - 64))
                    .finish());
  return body.finish();
}

void BM_DecodeFullProfile(benchmark::State& state) {
  // Built once before the loop, so deriving 640 keys is not part of the measured time.
  const Bytes body = full_body();
  for (auto _ : state) benchmark::DoNotOptimize(profile::ProfileContent::decode(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeFullProfile)->Unit(benchmark::kMicrosecond);

void BM_PageStyle32KiB(benchmark::State& state) {
  const std::string css = stylesheet(32 * 1024 - 64);
  const std::string theme_text = "accent = #ff8800\nbackground = #ffffff\nfont = brush-hand\n";
  for (auto _ : state)
    benchmark::DoNotOptimize(theme::page::page_style(theme_text, css, theme::css::default_scope()));
  // The throughput counts the bytes of the custom stylesheet only, not those of the theme text.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * css.size()));
}
BENCHMARK(BM_PageStyle32KiB)->Unit(benchmark::kMicrosecond);

}  // namespace
