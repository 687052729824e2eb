// Fuzz entry of the profile record readers: any bytes are decoded as a
// profile body and as a theme record; a refusal is fine. What decodes writes
// a body that decodes to the same content (a theme's tiling is kept only
// with a background picture, as the record writes it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orvale/profile/profile.hpp"
#include "orvale/profile/theme_record.hpp"
#include "orvale/records/testing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvale;
  const ByteView bytes(data, size);
  const auto written = [](const theme::Theme& t) {
    return t.background_picture() ? t : t.with_tiling(theme::Tiling::Cover);
  };
  if (const auto theme = profile::theme_record::decode(bytes)) {
    if (!(profile::theme_record::decode(profile::theme_record::encode(*theme)) == written(*theme)))
      std::abort();
  }
  const auto content = profile::ProfileContent::decode(bytes);
  if (content) {
    static const auto author = records::testing::secret_key(1).public_key();
    const auto record = content->record(author, 1);
    if (record) {
      const auto again = profile::ProfileContent::decode(record->body());
      if (!again || !(*again == content->with_theme(written(content->theme())))) std::abort();
    }
  }
  return 0;
}
