/*
 * Builds, serializes, mines, signs and admits records. One run of fields goes into the work
 * statement, the signed statement and the record encoding, so a change to write_fields alters all
 * three. Mining has to come before signing, because the signed statement ends with the nonce.
 * Reading only parses and applies the size limits; check then decides whether the record belongs
 * in a given store, whose name is part of the statements but not of the encoding.
 */
#include "orvale/records/record.hpp"

#include <algorithm>

#include "orvale/domain/tags.hpp"
#include "orvale/work/work.hpp"

namespace orvale::records::record {
namespace {

// Low byte first on every machine: 0x0102 gives 02 01 and six zeros.
void put_u64(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Walks from the highest index down, so the byte at the lowest index ends up lowest. It does no
// bounds check: the caller must know that eight bytes exist from at.
std::uint64_t get_u64(ByteView b, std::size_t at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
std::uint32_t get_u32(ByteView b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

// Statement header: record tag, name length, name.
std::size_t header_size(const StoreParameters& params) {
  return domain::kRecordTag.size() + 1 + params.name().size();
}

}  // namespace

std::expected<UnsignedRecord, StoreError> UnsignedRecord::make(const PublicKey& author,
                                                               ByteView slot, std::uint64_t time,
                                                               ByteView body) {
  // The limits keep the length fields exact: write_fields casts the slot size to one byte and the
  // body size to four.
  if (slot.size() > error::kMaxSlot) return std::unexpected(StoreError{StoreError::Kind::Slot});
  if (body.size() > error::kMaxBody) return std::unexpected(StoreError{StoreError::Kind::Body});
  UnsignedRecord r(author);
  r.slot_.assign(slot.begin(), slot.end());
  r.time_ = time;
  r.body_.assign(body.begin(), body.end());
  return r;
}

UnsignedRecord UnsignedRecord::with_nonce(std::uint64_t nonce) const {
  UnsignedRecord r = *this;
  r.nonce_ = nonce;
  return r;
}

// Each length stands before its bytes, so moving a byte from slot to body cannot give the same
// output.
void UnsignedRecord::write_fields(Bytes& out) const {
  out.insert(out.end(), author_.bytes().begin(), author_.bytes().end());
  out.push_back(static_cast<std::uint8_t>(slot_.size()));
  out.insert(out.end(), slot_.begin(), slot_.end());
  put_u64(out, time_);
  put_u32(out, static_cast<std::uint32_t>(body_.size()));
  out.insert(out.end(), body_.begin(), body_.end());
}

Bytes UnsignedRecord::work_statement(const StoreParameters& params) const {
  // Made from the tag rather than inserting it into an empty vector, which
  // g++ 12 at -O2 takes for a write past the end (-Wstringop-overflow).
  Bytes out(domain::kRecordTag.begin(), domain::kRecordTag.end());
  // 45 is the fixed part of the fields, 32 + 1 + 8 + 4. The final 8 leave room for the nonce that
  // statement appends.
  out.reserve(header_size(params) + 45 + slot_.size() + body_.size() + 8);
  out.push_back(static_cast<std::uint8_t>(params.name().size()));
  out.insert(out.end(), params.name().begin(), params.name().end());
  write_fields(out);
  return out;
}

Bytes UnsignedRecord::statement(const StoreParameters& params) const {
  Bytes out = work_statement(params);
  put_u64(out, nonce_);
  return out;
}

UnsignedRecord UnsignedRecord::mined(const StoreParameters& params) const {
  // The work statement leaves the nonce out, so it stays the same during the search, and a nonce
  // set earlier does not affect the result.
  const Bytes statement = work_statement(params);
  return with_nonce(work::mine(statement, params.work_bits(slot_)));
}

std::expected<Record, StoreError> UnsignedRecord::signed_with(const StoreParameters& params,
                                                              const Signature& signature) const {
  Record record(*this, signature);
  if (!record.signed_for(params)) return std::unexpected(StoreError{StoreError::Kind::BadSignature});
  return record;
}

std::size_t Record::encoded_size() const noexcept {
  return kFixedSize + fields_.slot_.size() + fields_.body_.size();
}

Bytes Record::encode() const {
  Bytes out;
  out.reserve(fields_.slot_.size() + fields_.body_.size() + 128);
  encode_into(out);
  return out;
}

void Record::encode_into(Bytes& out) const {
  fields_.write_fields(out);
  put_u64(out, fields_.nonce_);
  out.insert(out.end(), signature_.begin(), signature_.end());
}

std::expected<Record, StoreError> Record::read(ByteView& cursor) {
  const auto truncated = std::unexpected(StoreError{StoreError::Kind::Truncated});
  // Parsing works on a copy of the view and cursor is assigned after the last check, which is how
  // a failed read leaves it untouched.
  const ByteView b = cursor;
  // Author.
  if (b.size() < 32) return truncated;
  auto author = PublicKey::from_bytes(b.first(32));
  if (!author) return std::unexpected(StoreError{StoreError::Kind::InvalidAuthor});
  std::size_t pos = 32;
  // Slot, time and body length.
  if (b.size() - pos < 1) return truncated;
  const std::size_t slot_length = b[pos++];
  if (b.size() - pos < slot_length + 8 + 4) return truncated;
  const ByteView slot = b.subspan(pos, slot_length);
  pos += slot_length;
  const std::uint64_t time = get_u64(b, pos);
  pos += 8;
  // Held in 64 bits so that adding 72 below cannot wrap: a length of 0xFFFFFFFF still exceeds what
  // remains, even where size_t has 32 bits.
  const std::uint64_t body_length = get_u32(b, pos);
  pos += 4;
  // Body, nonce and signature, checked against what remains before use.
  if (b.size() - pos < body_length + 8 + 64) return truncated;
  const ByteView body = b.subspan(pos, static_cast<std::size_t>(body_length));
  pos += static_cast<std::size_t>(body_length);
  const std::uint64_t nonce = get_u64(b, pos);
  pos += 8;
  Signature signature;
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(pos), signature.size(), signature.begin());
  pos += signature.size();

  // make applies the limits only now, so an oversized body is Body when all its bytes are present
  // and Truncated otherwise. The slot always fits, as its length came from one byte.
  auto fields = UnsignedRecord::make(*author, slot, time, body);
  if (!fields) return std::unexpected(fields.error());
  fields->nonce_ = nonce;
  cursor = b.subspan(pos);
  return Record(std::move(*fields), signature);
}

bool Record::signed_for(const StoreParameters& params) const {
  return author().verifies(kRecordPurpose, fields_.statement(params), signature_);
}

std::expected<void, StoreError> Record::check(const StoreParameters& params) const {
  if (params.owner() && *params.owner() != author())
    return std::unexpected(StoreError{StoreError::Kind::NotTheOwner});
  if (!signed_for(params)) return std::unexpected(StoreError{StoreError::Kind::BadSignature});
  // The work is recomputed from the record's own nonce; more bits than the slot asks for also
  // pass.
  if (work::work_bits(fields_.work_statement(params), nonce()) < params.work_bits(slot()))
    return std::unexpected(StoreError{StoreError::Kind::InsufficientWork});
  return {};
}

}  // namespace orvale::records::record
