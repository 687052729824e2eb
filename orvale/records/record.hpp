// Records: a slot and a body by one author at one time, stamped with a
// proof-of-work nonce and signed by the author for one store.
//
//   auto unsigned_record = UnsignedRecord::make(author, slot, now, body);
//   auto mined = unsigned_record->mined(params);
//   auto signature = secret.sign(kRecordPurpose, mined.statement(params));
//   auto record = mined.signed_with(params, signature);
//
// Record encoding: author (32), S (1), slot (S), time (u64 LE), B (u32 LE),
// body (B), nonce (u64 LE), signature (64): 117 + S + B bytes. The first
// 45 + S + B bytes are the record fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "orvale/encoding/bytes.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/parameters.hpp"

namespace orvale::records::record {

using identity::keys::PublicKey;
using identity::keys::Signature;

// The signature purpose of records (tag byte 7).
inline constexpr std::uint8_t kRecordPurpose = 6;
// The bytes of a record besides its slot and body.
inline constexpr std::size_t kFixedSize = 117;

class Record;

// A record before signing.
class UnsignedRecord {
 public:
  // A record with nonce 0; a slot over 255 bytes is Slot, else a body over
  // 65536 bytes is Body.
  [[nodiscard]] static std::expected<UnsignedRecord, StoreError> make(const PublicKey& author,
                                                                      ByteView slot,
                                                                      std::uint64_t time,
                                                                      ByteView body);

  [[nodiscard]] const PublicKey& author() const noexcept { return author_; }
  [[nodiscard]] const Bytes& slot() const noexcept { return slot_; }  // 0..255 bytes
  [[nodiscard]] std::uint64_t time() const noexcept { return time_; }  // Unix seconds
  [[nodiscard]] const Bytes& body() const noexcept { return body_; }  // 0..65536 bytes
  [[nodiscard]] std::uint64_t nonce() const noexcept { return nonce_; }

  // The same record with another nonce.
  [[nodiscard]] UnsignedRecord with_nonce(std::uint64_t nonce) const;

  // Appends the record fields (author to body).
  void write_fields(Bytes& out) const;
  // Record tag, name length, store name, record fields.
  [[nodiscard]] Bytes work_statement(const StoreParameters& params) const;
  // The work statement and the nonce: the bytes the author signs.
  [[nodiscard]] Bytes statement(const StoreParameters& params) const;
  // The same record with the first nonce that reaches the work bits the
  // parameters ask for its slot (nonce 0 when they ask for none). Runs as
  // long as it takes.
  [[nodiscard]] UnsignedRecord mined(const StoreParameters& params) const;
  // The signed record, or BadSignature when the signature does not verify
  // for these parameters. Neither the owner nor the work is checked here.
  [[nodiscard]] std::expected<Record, StoreError> signed_with(
      const StoreParameters& params, const Signature& signature) const;

  friend bool operator==(const UnsignedRecord&, const UnsignedRecord&) = default;

 private:
  explicit UnsignedRecord(const PublicKey& author) : author_(author) {}
  PublicKey author_;
  Bytes slot_;
  std::uint64_t time_ = 0;
  Bytes body_;
  std::uint64_t nonce_ = 0;
  friend class Record;
};

// A signed record; an immutable value.
class Record {
 public:
  [[nodiscard]] const UnsignedRecord& fields() const noexcept { return fields_; }
  [[nodiscard]] const PublicKey& author() const noexcept { return fields_.author(); }
  [[nodiscard]] const Bytes& slot() const noexcept { return fields_.slot(); }
  [[nodiscard]] std::uint64_t time() const noexcept { return fields_.time(); }
  [[nodiscard]] const Bytes& body() const noexcept { return fields_.body(); }
  [[nodiscard]] std::uint64_t nonce() const noexcept { return fields_.nonce(); }
  [[nodiscard]] const Signature& signature() const noexcept { return signature_; }

  // The size of the encoding: 117 + slot + body bytes.
  [[nodiscard]] std::size_t encoded_size() const noexcept;
  // The record encoding.
  [[nodiscard]] Bytes encode() const;
  // Appends the record encoding.
  void encode_into(Bytes& out) const;

  // Reads one record from the front of cursor and moves cursor past it; on
  // error cursor is left as it was. Truncated when any part is missing,
  // InvalidAuthor for an author that is not a point, Body for a body length
  // above 65536. Checks neither signature nor work: that is check's task.
  [[nodiscard]] static std::expected<Record, StoreError> read(ByteView& cursor);

  // Whether the signature verifies under the author for purpose 6 over the
  // statement for these parameters.
  [[nodiscard]] bool signed_for(const StoreParameters& params) const;
  // The admission test of a store: NotTheOwner, then BadSignature, then
  // InsufficientWork.
  [[nodiscard]] std::expected<void, StoreError> check(const StoreParameters& params) const;

  friend bool operator==(const Record&, const Record&) = default;

 private:
  Record(UnsignedRecord fields, const Signature& signature)
      : fields_(std::move(fields)), signature_(signature) {}
  UnsignedRecord fields_;
  Signature signature_;
  friend class UnsignedRecord;
};

}  // namespace orvale::records::record

namespace orvale::records {
using record::Record;
using record::UnsignedRecord;
}  // namespace orvale::records
