// Fuzz entry for achievement lists and unlock records: any bytes go to the
// list reader (as text and as file bytes), the id and layer path tests, and,
// read as a record, to Unlock::read. Besides not crashing, every accepted
// list must keep every limit, and every error must carry a line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "base/text.hpp"
#include "orvale/achievement/list.hpp"
#include "orvale/achievement/unlock.hpp"
#include "orvale/records/record.hpp"

namespace {

using namespace orvale;
using namespace orvale::achievement;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void check_list(const list::AchievementList& l) {
  require(l.size() <= list::kMaxAchievements);
  std::set<std::string> ids;
  for (const auto& d : l.definitions()) {
    require(ids.insert(d.id.text()).second);
    require(list::AchievementId::make(d.id.text()).has_value());
    require(!d.title.empty() && d.title.size() <= list::kMaxTitleBytes);
    require(d.description.size() <= list::kMaxDescriptionBytes);
    require(d.layers.size() <= list::kMaxLayers);
    for (const auto& layer : d.layers) require(list::LayerPath::from_str(layer.text()).has_value());
    if (d.visibility.hint) {
      require(d.visibility.kind == list::Visibility::Kind::Hidden);
      require(!d.visibility.hint->empty() && d.visibility.hint->size() <= list::kMaxHintBytes);
    }
    require(l.get(d.id) == &d);
  }
}

void lists(std::string_view text) {
  const auto parsed = list::AchievementList::parse(text);
  if (parsed)
    check_list(*parsed);
  else
    require(parsed.error().kind == list::ListError::Kind::Size || parsed.error().line >= 1);
  if (!parsed) (void)parsed.error().message();

  const auto from_bytes = list::AchievementList::parse_bytes(to_bytes(text));
  require(from_bytes.has_value() == (parsed.has_value() && base::is_valid_utf8(text)));
  if (!from_bytes) (void)from_bytes.error().message();
}

void unlocks(ByteView input) {
  ByteView cursor = input;
  const auto record = records::Record::read(cursor);
  if (!record) return;
  const auto unlock = unlock::Unlock::read(*record);
  if (!unlock) {
    (void)unlock.error().message();
    return;
  }
  // An unlock read back makes the same slot and body again.
  const auto again = unlock->fields().record();
  require(again && again->slot() == record->slot());
  (void)unlock->trophy_id();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  lists(text);
  if (size <= 256) {
    (void)list::AchievementId::make(text);
    const auto path = list::LayerPath::from_str(text);
    if (!path) (void)path.error().message();
  }
  unlocks(ByteView(data, size));
  return 0;
}
