/*
 * Turns a publisher's signed records into a map of entries by title, and entries about to be
 * published into unsigned records. Decoding, inserting and merging all go through the store first;
 * when its records change, refresh() runs read_entry over them and replaces the whole map.
 * UnsignedEntry::record() writes the body forms that read_entry takes back, so the two must change
 * together.
 */
#include "orvale/catalog/works.hpp"

#include "base/text.hpp"
#include "orvale/fields/fields.hpp"

namespace orvale::catalog::works {

std::expected<StoreParameters, StoreError> works_parameters(std::string_view catalog,
                                                            const PublicKey& publisher) {
  Bytes name = to_bytes("works");
  // The zero ends the fixed part: with it 6 bytes precede the catalog name, so 249 bytes of
  // catalog make a 255-byte name.
  name.push_back(0);
  name.insert(name.end(), catalog.begin(), catalog.end());
  return StoreParameters::make(publisher, 0, kWorksCap, name);
}

std::optional<Entry> read_entry(const Record& record) {
  const std::string_view slot = as_text(record.slot());
  if (!base::is_valid_utf8(slot)) return std::nullopt;
  // With no fields to read, the slot itself becomes the title, and Listing::make still has to
  // accept it.
  if (record.body().empty()) {
    auto listing = entry::Listing::make(slot, std::nullopt);
    if (!listing) return std::nullopt;
    return Entry{std::move(*listing), work::Work::moved(), record.author(), record.time()};
  }
  const auto body = fields::Fields::read(record.body());
  if (!body) return std::nullopt;
  auto work = work::Work::read(*body);
  if (!work) return std::nullopt;
  auto listing = entry::Listing::read(*body);
  if (!listing) return std::nullopt;
  // A title other than the slot's is EntryError::TitleMismatch: no entry.
  if (listing->title() != slot) return std::nullopt;
  return Entry{std::move(*listing), std::move(*work), record.author(), record.time()};
}

std::expected<Works, StoreError> Works::decode(const StoreParameters& params, ByteView state) {
  auto store = Store::decode(params, state);
  if (!store) return std::unexpected(store.error());
  Works works(params);
  works.store_ = std::move(*store);
  works.refresh();
  return works;
}

const Entry* Works::get(std::string_view title) const {
  const auto it = entries_.find(title);
  return it == entries_.end() ? nullptr : &it->second;
}

std::expected<bool, StoreError> Works::insert(const Record& record) {
  const auto changed = store_.insert(record);
  if (!changed) return std::unexpected(changed.error());
  // Skipping the rebuild when nothing changed keeps pointers from get() valid; a rebuild ends
  // them.
  if (*changed) refresh();
  return *changed;
}

bool Works::merge_accepted(std::span<const Record> records) {
  const bool changed = store_.merge_accepted(records);
  if (changed) refresh();
  return changed;
}

void Works::refresh() {
  Entries entries;
  // In key order; a later record with the same title wins (impossible in a
  // store that admits only its owner, where the slot is the title).
  for (const auto& [key, record] : store_.records()) {
    auto entry = read_entry(record);
    if (!entry) continue;
    // The title is copied out first because the next line moves the entry that holds it.
    std::string title(entry->listing.title());
    entries.insert_or_assign(std::move(title), std::move(*entry));
  }
  entries_ = std::move(entries);
}

std::expected<UnsignedRecord, StoreError> UnsignedEntry::record() const {
  fields::FieldWriter w;
  // A moved work without a successor passes both branches, so the body stays empty and a
  // predecessor in the listing is not written.
  if (!work.is_moved()) {
    work.write(w);
    listing.write(w);
  } else if (listing.moved_to()) {
    work::Work::write_moved(w);
    listing.write_moved(w);
  }
  return UnsignedRecord::make(publisher, to_bytes(listing.title()), time, w.finish());
}

}  // namespace orvale::catalog::works
