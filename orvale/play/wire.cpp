/*
 * Encodes requests into the node's byte layout and decodes its messages into typed answers. A
 * request is built by appending fields to a Writer in layout order. An answer is read front to
 * back through a Reader whose first failure sticks, so decoding code can read on and leave the
 * verdict to decode_answer, which discards a half-built answer when the Reader has failed.
 * Streamed answers decode to chunks; a Reassembler joins them, and the joined bytes are decoded
 * again as one message.
 */
#include "orvale/play/wire.hpp"

#include <fmt/format.h>

#include "orvale/encoding/base58.hpp"

namespace orvale::play::wire {
namespace {

// [SECTION] Writing

class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u32(std::uint32_t v) {
    // Shifting makes the order independent of the host: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  // Writes no length, so it suits fields whose size the reader already knows, such as hashes.
  void raw(ByteView bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  // A u64 length, then the content: 01 02 03 takes 11 bytes. An empty value still takes the 8
  // bytes of its length.
  void bytes(ByteView bytes) {
    u64(bytes.size());
    raw(bytes);
  }
  void boolean(bool v) { u8(v ? 1 : 0); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Tags, as u32 variant indices.
enum : std::uint32_t {
  // Values repeat because a tag's meaning depends on its position: 0 is kDelegateOp at the start
  // of a message, kPut after kContractOp and kWasm at the head of a container.
  kDelegateOp = 0,
  kContractOp = 1,
  kClose = 5,
  // ContractRequest
  kPut = 0,
  kUpdate = 1,
  kGet = 2,
  // DelegateRequest
  kApplicationMessages = 0,
  kRegisterDelegate = 1,
  // containers: Wasm, V1
  kWasm = 0,
  kV1 = 0,
  kInboundApplicationMessage = 0,
  kUpdateDelta = 1,
};

// [SECTION] Reading

class Reader {
 public:
  // Holds a view, not a copy: the message must outlive the Reader and the views that raw() and
  // bytes() hand out.
  explicit Reader(ByteView bytes) : rest_(bytes) {}
  // An empty error text means success, so a reason given to fail() must not be empty.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t left() const { return rest_.size(); }

  // The other reads end up here, so the bounds check and the stop after a failure are kept in one
  // place. A failed read returns an empty view.
  ByteView raw(std::size_t n) {
    if (!ok()) return {};
    if (n > rest_.size()) {
      fail("the message ends early");
      return {};
    }
    ByteView out = rest_.first(n);
    rest_ = rest_.subspan(n);
    return out;
  }
  // Gives 0 after a failure, which looks like a real 0; ok() tells them apart.
  std::uint8_t u8() {
    ByteView b = raw(1);
    return b.empty() ? 0 : b[0];
  }
  std::uint32_t u32() {
    ByteView b = raw(4);
    std::uint32_t v = 0;
    // The view holds either 4 bytes or none, so a failed read leaves v at 0 and never yields a
    // partial number.
    for (std::size_t i = 0; i < b.size(); ++i) v |= std::uint32_t{b[i]} << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    ByteView b = raw(8);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < b.size(); ++i) v |= std::uint64_t{b[i]} << (8 * i);
    return v;
  }
  bool boolean() {
    const std::uint8_t v = u8();
    // A byte of 2 or more fails the whole message instead of counting as true.
    if (ok() && v > 1) fail(fmt::format("{} is not a yes/no byte", v));
    return v == 1;
  }
  ByteView bytes() {
    const std::uint64_t n = u64();
    // Compared while still 64 bits wide: where size_t is narrower, the cast below could turn a
    // huge length into a small one that fits.
    if (ok() && n > rest_.size()) {
      fail(fmt::format("a length of {} exceeds the {} bytes left", n, rest_.size()));
      return {};
    }
    return raw(static_cast<std::size_t>(n));
  }
  std::string text() {
    ByteView b = bytes();
    return std::string(as_text(b));
  }
  Hash32 hash() {
    Hash32 out{};
    ByteView b = raw(32);
    // After a short read there is nothing to copy and the hash stays all zeros.
    std::copy(b.begin(), b.end(), out.begin());
    return out;
  }
  ContractKey contract_key() {
    ContractKey key;
    key.instance = hash();
    key.code = hash();
    return key;
  }
  DelegateKey delegate_key() {
    DelegateKey key;
    key.key = hash();
    key.code_hash = hash();
    return key;
  }
  // An element count, each element taking at least min_size bytes.
  std::uint64_t count(std::size_t min_size) {
    // Checked by division because n * min_size could wrap around. With 40 bytes left and a
    // min_size of 4, a count of 10 passes and 11 fails. This keeps a false count from driving a
    // long loop.
    const std::uint64_t n = u64();
    if (ok() && min_size > 0 && n > rest_.size() / min_size) {
      fail(fmt::format("a count of {} exceeds what the {} bytes left can hold", n, rest_.size()));
      return 0;
    }
    return n;
  }
  void unknown_tag(std::string_view what, std::uint32_t tag) {
    fail(fmt::format("unknown {} tag {}", what, tag));
  }
  // Keeps the first reason, since later ones would merely follow from it, and drops the remaining
  // bytes.
  void fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
    rest_ = {};
  }

 private:
  ByteView rest_;
  std::string error_;
};

std::string base58(const Hash32& bytes) { return encoding::base58::encode(bytes); }

// ContractContainer: Wasm, V1, code, code hash, parameters, key.
void skip_contract_container(Reader& r) {
  if (const auto tag = r.u32(); r.ok() && tag != kWasm) return r.unknown_tag("contract container", tag);
  if (const auto tag = r.u32(); r.ok() && tag != kV1) return r.unknown_tag("contract version", tag);
  r.bytes();
  r.raw(32);
  r.bytes();
  r.raw(64);
}

// Update data carries no overall length, so getting past it means reading the fields of its
// variant. The variants differ in whether 32 raw bytes come first and in whether one or two byte
// strings follow.
void skip_update_data(Reader& r) {
  const std::uint32_t tag = r.u32();
  if (!r.ok()) return;
  switch (tag) {
    case 0:
    case 1: r.bytes(); return;
    // The comma operator runs these reads from left to right, which the layout depends on.
    case 2: r.bytes(), r.bytes(); return;
    case 3:
    case 4: r.raw(32), r.bytes(); return;
    case 5: r.raw(32), r.bytes(), r.bytes(); return;
    default: r.unknown_tag("update data", tag);
  }
}

// Walks the outbound messages up to the first application message.
std::optional<Bytes> first_application_message(Reader& r) {
  // Each message starts with a u32 tag, hence at least 4 bytes per element.
  const std::uint64_t n = r.count(4);
  for (std::uint64_t i = 0; i < n && r.ok(); ++i) {
    const std::uint32_t tag = r.u32();
    if (!r.ok()) break;
    switch (tag) {
      case 0: {  // ApplicationMessage: payload, context, processed
        // Context and flag are read before the payload is accepted, so a message cut short after
        // its payload counts as damaged. The payload is copied because the view points into the
        // caller's message. Messages after this one are not read.
        ByteView payload = r.bytes();
        r.bytes();
        r.boolean();
        if (!r.ok()) return std::nullopt;
        return Bytes(payload.begin(), payload.end());
      }
      case 1: {  // RequestUserInput: id, message, responses
        r.u32();
        r.bytes();
        // A response is a byte string, so it takes at least the 8 bytes of its length.
        const std::uint64_t responses = r.count(8);
        for (std::uint64_t k = 0; k < responses && r.ok(); ++k) r.bytes();
        break;
      }
      case 2: r.bytes(); break;  // ContextUpdated
      case 3:                    // GetContractRequest
      case 6:                    // SubscribeContractRequest
        r.raw(32), r.bytes(), r.boolean();
        break;
      case 4: {  // PutContractRequest
        skip_contract_container(r);
        r.bytes();
        // A related entry takes at least 33 bytes: a 32-byte id and an option tag. Tag 1 is
        // followed by a byte string, tag 0 by nothing.
        const std::uint64_t related = r.count(33);
        for (std::uint64_t k = 0; k < related && r.ok(); ++k) {
          r.raw(32);
          const std::uint8_t some = r.u8();
          if (some == 1) {
            r.bytes();
          } else if (r.ok() && some != 0) {
            r.fail(fmt::format("{} is not an option tag", some));
          }
        }
        r.bytes(), r.boolean();
        break;
      }
      case 5:  // UpdateContractRequest
        r.raw(32);
        skip_update_data(r);
        r.bytes(), r.boolean();
        break;
      case 7:  // SendDelegateMessage
        r.raw(64), r.raw(64), r.bytes(), r.bytes(), r.boolean();
        break;
      // An unknown message has an unknown size, so the start of the next one cannot be found and
      // the walk has to fail.
      default: r.unknown_tag("outbound delegate message", tag);
    }
  }
  // Reached both when no application message was present and when a read failed; the caller tells
  // these apart by r.ok().
  return std::nullopt;
}

// [SECTION] Error answers

// The text of a contract error; `refusal` is set for a put's or an update's
// error, the contract's own refusal. A get or subscribe the node could not
// serve, or a missing contract, is no refusal: asking again may succeed.
std::string contract_error(Reader& r, bool& refusal) {
  const std::uint32_t tag = r.u32();
  if (!r.ok()) return {};
  refusal = tag == 1 || tag == 2;
  // Reads key and reason in layout order. The code half of the key is consumed although the text
  // shows only the instance. The shape is a parameter, so fmt cannot check it at compile time and
  // needs fmt::runtime.
  auto keyed = [&](std::string_view shape) {
    const ContractKey key = r.contract_key();
    const std::string cause = r.text();
    return fmt::format(fmt::runtime(shape), base58(key.instance), cause);
  };
  switch (tag) {
    case 0: return keyed("failed to get contract {}, reason: {}");
    case 1: return keyed("put error for contract {}, reason: {}");
    case 2: return keyed("update error for contract {}, reason: {}");
    case 3: return keyed("failed to subscribe for contract {}, reason: {}");
    case 4: return "dependency contract stack overflow : " + base58(r.hash());
    case 5: return "missing related contract: " + base58(r.hash());
    case 6: return "missing contract: " + base58(r.hash());
    default: r.unknown_tag("contract error", tag); return {};
  }
}

std::string delegate_error(Reader& r) {
  const std::uint32_t tag = r.u32();
  if (!r.ok()) return {};
  switch (tag) {
    case 0: return "error while registering delegate " + base58(r.delegate_key().key);
    case 1: return "execution error, cause " + r.text();
    case 2: return "missing delegate " + base58(r.delegate_key().key);
    case 3: {
      // The layout puts the delegate key first, while the text names the secret first. Reading
      // into locals fixes the order; reads placed in the argument list could run in any order.
      const std::string key = base58(r.delegate_key().key);
      r.bytes();
      const std::string secret = base58(r.hash());
      return fmt::format("missing secret `{}` for delegate {}", secret, key);
    }
    case 4: {
      // This byte string is not shown, but it must be read to reach the hash behind it.
      r.bytes();
      return "forbidden access to secret: " + base58(r.hash());
    }
    default: r.unknown_tag("delegate error", tag); return {};
  }
}

// Kind 8 nests further tags: kind 8, inner 0 and contract tag 2 give an update error. When a read
// fails, the returned answer is incomplete and is meant to be dropped by decode_answer.
ErrorAnswer error_answer(Reader& r) {
  ErrorAnswer answer;
  const std::uint32_t kind = r.u32();
  if (!r.ok()) return answer;
  std::string text;
  switch (kind) {
    case 0: text = "comm channel between client/host closed"; break;
    case 1: text = "error while deserializing: " + r.text(); break;
    case 2: text = "client disconnected"; break;
    case 3: text = "failed while trying to unpack state for " + base58(r.contract_key().instance); break;
    case 4: text = "node not available"; break;
    case 5: text = "lost the connection with the protocol handling connections"; break;
    case 6: text = "unhandled error: " + r.text(); break;
    case 7: text = fmt::format("unknown client id: {}", r.u64()); break;
    case 8: {
      const std::uint32_t inner = r.u32();
      // A failed read gives 0, which is also a valid tag, so it has to be ruled out before the
      // switch.
      if (!r.ok()) break;
      switch (inner) {
        case 0: {
          bool refusal = false;
          text = contract_error(r, refusal);
          answer.contract_refusal = refusal;
          break;
        }
        case 1: text = delegate_error(r); break;
        case 2: text = "client disconnect"; break;
        case 3: text = "operation timed out"; break;
        default: r.unknown_tag("request error", inner);
      }
      break;
    }
    case 9: text = "error while executing operation in the network: " + r.text(); break;
    case 10: text = "operation timed out"; break;
    case 11: text = "peer should shutdown"; break;
    case 12: text = "no ring connections found"; break;
    case 13: text = "peer has not joined the network yet"; break;
    default: r.unknown_tag("error kind", kind);
  }
  answer.text = "client error: " + text;
  return answer;
}

// Kinds that map to OtherAnswer are left unread after their tag. That works because decode_answer
// does not require a message to be used up.
Answer contract_answer(Reader& r) {
  const std::uint32_t tag = r.u32();
  if (!r.ok()) return OtherAnswer{};
  switch (tag) {
    case 0: {
      GetAnswer get;
      get.key = r.contract_key();
      // The contract is optional and lies ahead of the state. get_request does not ask for it, but
      // if one comes it must be skipped to find the state.
      const std::uint8_t some = r.u8();
      if (some == 1) {
        skip_contract_container(r);
      } else if (r.ok() && some != 0) {
        r.fail(fmt::format("{} is not an option tag", some));
      }
      ByteView state = r.bytes();
      get.state.assign(state.begin(), state.end());
      return get;
    }
    case 1: return PutAnswer{r.contract_key()};
    case 2: return OtherAnswer{};  // an update notification
    case 3: return UpdateAnswer{r.contract_key()};
    case 4: return OtherAnswer{};  // a subscribe answer
    // Carries the 32-byte instance id alone, unlike the put and update answers with their 64-byte
    // key.
    case 5: return NotFoundAnswer{r.hash()};
    default: r.unknown_tag("contract answer", tag); return OtherAnswer{};
  }
}

}  // namespace

// [SECTION] Requests

Bytes get_request(const Hash32& instance) {
  // Always 43 bytes: two tags (8), the instance id (32) and three flags (3).
  Writer w;
  w.u32(kContractOp);
  w.u32(kGet);
  w.raw(instance);
  w.boolean(false);  // return the contract code
  w.boolean(false);  // subscribe
  w.boolean(false);  // blocking subscribe
  return w.take();
}

Bytes register_delegate_request(const Delegate& delegate) {
  Writer w;
  w.u32(kDelegateOp);
  w.u32(kRegisterDelegate);
  w.u32(kWasm);
  w.u32(kV1);
  // Parameters come before the code here, while put_request writes the code first.
  w.bytes(delegate.parameters);
  w.bytes(delegate.code.data);
  w.raw(delegate.code.code_hash);
  w.raw(delegate.key.key);
  w.raw(delegate.key.code_hash);
  w.raw(std::array<std::uint8_t, 32>{});  // cipher, ignored by the node
  w.raw(std::array<std::uint8_t, 24>{});  // nonce, ignored by the node
  return w.take();
}

Bytes application_message_request(const DelegateKey& key, ByteView payload) {
  Writer w;
  w.u32(kDelegateOp);
  w.u32(kApplicationMessages);
  w.raw(key.key);
  w.raw(key.code_hash);
  w.bytes({});  // parameters
  // A list is its u64 count followed by its elements. Payload, context and flag stand in the order
  // in which first_application_message reads them back.
  w.u64(1);     // one inbound message
  w.u32(kInboundApplicationMessage);
  w.bytes(payload);
  w.bytes({});  // context
  w.boolean(false);
  return w.take();
}

Bytes update_request(const ContractKey& key, ByteView delta) {
  Writer w;
  w.u32(kContractOp);
  w.u32(kUpdate);
  w.raw(key.instance);
  w.raw(key.code);
  // The tag says that the bytes are a delta; skip_update_data uses the same numbering, where 1
  // holds one byte string.
  w.u32(kUpdateDelta);
  w.bytes(delta);
  return w.take();
}

Bytes put_request(const Contract& contract, ByteView state) {
  Writer w;
  w.u32(kContractOp);
  w.u32(kPut);
  w.u32(kWasm);
  w.u32(kV1);
  // contract.code is dereferenced unchecked, so the contract must hold its code.
  w.bytes(contract.code->data);
  w.raw(contract.code->code_hash);
  w.bytes(contract.parameters);
  w.raw(contract.key.instance);
  w.raw(contract.key.code);
  w.bytes(state);
  // A zero count is the whole encoding of an empty collection; no element bytes follow.
  w.u64(0);  // no related contracts
  w.boolean(false);
  w.boolean(false);
  return w.take();
}

Bytes close_request() {
  Writer w;
  w.u32(kClose);
  return w.take();
}

// [SECTION] Answers

std::expected<Answer, std::string> decode_answer(ByteView message) {
  Reader r(message);
  const std::uint32_t result = r.u32();
  // Stays as it is for query answers and Ok, whose contents are not read.
  Answer answer = OtherAnswer{};
  if (r.ok() && result == 1) {
    answer = error_answer(r);
  } else if (r.ok() && result == 0) {
    const std::uint32_t tag = r.u32();
    if (r.ok()) {
      switch (tag) {
        case 0: answer = contract_answer(r); break;
        case 1: {
          DelegateAnswer delegate;
          delegate.key = r.delegate_key();
          delegate.payload = first_application_message(r);
          answer = std::move(delegate);
          break;
        }
        case 2:  // a query answer
        case 3:  // Ok
          break;
        // The data is a slice of another encoded answer, not an answer in itself. Index and total
        // are not checked here but in Reassembler::take.
        case 4: {
          StreamChunk chunk;
          chunk.stream = r.u32();
          chunk.index = r.u32();
          chunk.total = r.u32();
          ByteView data = r.bytes();
          chunk.data.assign(data.begin(), data.end());
          answer = std::move(chunk);
          break;
        }
        case 5: {
          StreamHeader header;
          header.stream = r.u32();
          header.total_bytes = r.u64();
          answer = header;  // its content is not needed
          break;
        }
        default: r.unknown_tag("answer", tag);
      }
    }
  } else if (r.ok()) {
    r.unknown_tag("result", result);
  }
  // The one place where a Reader failure becomes an error, whatever the branches above returned.
  // Leftover bytes are no error.
  if (!r.ok()) return std::unexpected(r.error());
  return answer;
}

// Takes the stream's share off held_ before erasing the entry that records it. An unknown stream
// is ignored, since take() also fails on chunks whose stream was never opened.
void Reassembler::drop(std::uint32_t stream) {
  const auto found = streams_.find(stream);
  if (found == streams_.end()) return;
  held_ -= found->second.held;
  streams_.erase(found);
}

std::expected<std::optional<Bytes>, std::string> Reassembler::take(StreamChunk chunk) {
  // The reason is formatted before this runs, so it may still refer to the stream that is dropped
  // here.
  auto fail = [&](std::string reason) {
    drop(chunk.stream);
    return std::unexpected(std::move(reason));
  };
  if (chunk.total == 0 || chunk.index >= chunk.total) {
    return fail(fmt::format("chunk {} of {} in stream {}", chunk.index, chunk.total, chunk.stream));
  }
  if (chunk.total > kMaxChunks) return fail(fmt::format("a stream of {} chunks", chunk.total));
  auto found = streams_.find(chunk.stream);
  if (found == streams_.end()) {
    // Applies to new streams alone; chunks of streams already open are still accepted at the
    // limit.
    if (streams_.size() >= kMaxOpenStreams) {
      return fail(fmt::format("the node opened more than {} answer streams at once", kMaxOpenStreams));
    }
    found = streams_.try_emplace(chunk.stream).first;
    // The first chunk to arrive, whatever its index, fixes the total that later chunks must
    // repeat.
    found->second.total = chunk.total;
  }
  Stream& stream = found->second;
  if (chunk.total != stream.total) return fail(fmt::format("stream {} changed its chunk count", chunk.stream));
  if (stream.parts.contains(chunk.index)) {
    return fail(fmt::format("chunk {} of stream {} came twice", chunk.index, chunk.stream));
  }
  const std::size_t size = chunk.data.size();
  // stream.bytes never exceeds kMaxAssembled, so the subtraction cannot wrap, whereas adding size
  // first could.
  if (size > kMaxAssembled - stream.bytes) {
    return fail(fmt::format("stream {} is over {} bytes", chunk.stream, kMaxAssembled));
  }
  // The same form for the sum over all streams. The per-chunk cost makes even empty chunks count.
  // A stream opened just above is removed again on failure, so no empty entry stays behind.
  if (size + kPartCost > kMaxHeld - held_) {
    return fail(fmt::format("the node's answer streams hold more than {} bytes at once", kMaxHeld));
  }
  stream.bytes += size;
  stream.held += size + kPartCost;
  held_ += size + kPartCost;
  stream.parts.emplace(chunk.index, std::move(chunk.data));
  // Indexes are below total and duplicates were refused, so having total parts means that none is
  // missing.
  if (stream.parts.size() < stream.total) return std::optional<Bytes>{};
  Bytes whole;
  whole.reserve(stream.bytes);
  // The map iterates by ascending index, so the order of arrival does not matter.
  for (const auto& [index, part] : stream.parts) whole.insert(whole.end(), part.begin(), part.end());
  // Ends the life of `stream`, which must not be used after this call.
  drop(chunk.stream);
  return std::optional<Bytes>(std::move(whole));
}

}  // namespace orvale::play::wire
