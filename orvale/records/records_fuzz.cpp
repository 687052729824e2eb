// Fuzz entry for the record, store-parameter and store decoders (and the
// field bodies and key texts that records carry). Besides not crashing, every
// decoded value must encode back to the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "orvale/fields/fields.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/parameters.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/store.hpp"

namespace {

using namespace orvale;
using records::Record;
using records::Store;
using records::StoreParameters;

// Traps instead of using assert, so a broken property stops the run even in builds with NDEBUG.
void require(bool condition) {
  if (!condition) __builtin_trap();
}

// The store the committed corpus states are signed for.
const StoreParameters& fuzz_store() {
  // Without owner or work bits, any author's signed record passes check unmined. The cap of 4 lets
  // an input of five records reach the dropping code.
  static const StoreParameters params =
      StoreParameters::make(std::nullopt, 0, 4, to_bytes("fuzz")).value();
  return params;
}

void parameters(ByteView input) {
  const auto params = StoreParameters::decode(input);
  if (!params) return;
  // Comparing with the input demands a single encoding per value: a decoder that accepted two
  // forms of the same parameters would trap here.
  const Bytes again = params->encode();
  require(again == Bytes(input.begin(), input.end()));
}

void record_run(ByteView input) {
  ByteView cursor = input;
  while (!cursor.empty()) {
    const std::size_t before = cursor.size();
    const auto record = Record::read(cursor);
    if (!record) {
      require(cursor.size() == before);
      return;
    }
    const Bytes encoded = record->encode();
    // The bytes consumed must equal the bytes written back; the next line compares them with the
    // input at the place where this record began.
    require(encoded.size() == before - cursor.size());
    require(std::equal(encoded.begin(), encoded.end(), input.end() - static_cast<std::ptrdiff_t>(before)));
    (void)record->check(fuzz_store());
    // Bodies are parsed whatever check returned, so records with bad signatures still exercise the
    // field decoder.
    const auto fields = fields::Fields::read(record->body());
    if (fields)
      for (const auto& field : fields->entries()) {
        (void)fields->number(field.tag);
        (void)fields->text(field.tag);
        (void)fields->array<32>(field.tag);
      }
  }
}

void store(ByteView input) {
  auto decoded = Store::decode(fuzz_store(), input);
  if (!decoded) return;
  require(decoded->size() <= fuzz_store().cap());
  const Bytes state = decoded->encode();
  // The state is compared with its own second encoding and not with the input, because decode
  // drops duplicates and records over the cap.
  const auto again = Store::decode(fuzz_store(), state);
  require(again && again->encode() == state);
  const Bytes summary = decoded->summary();
  require(summary.size() == 32 * decoded->size());
  // A store given its own summary has nothing to send; given an empty one, it sends its whole
  // state.
  const auto none = decoded->missing_from(summary);
  require(none && none->empty());
  const auto all = decoded->missing_from({});
  require(all && *all == state);
  // Merging the state's own records again changes nothing.
  std::vector<Record> records;
  for (const auto& [key, r] : decoded->records()) records.push_back(r);
  const auto merged = decoded->merge(records);
  require(merged && !*merged);
}

}  // namespace

// Each decoder gets the same complete input, and no result passes from one to the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  parameters(input);
  record_run(input);
  store(input);
  (void)fields::Fields::read(input);
  if (size <= 256)
    (void)identity::keys::PublicKey::from_str(
        std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
