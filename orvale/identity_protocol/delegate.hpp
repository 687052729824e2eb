// The identity delegate's rules over identity protocol 2: persona keys from
// one master seed, the key under which an allowed application is kept, how
// a request's sender is named to the person, and the refusal reply.
//
//   auto key = persona_public_key(master, 2);
//   std::string sender = who(origin);   // "The Freenet app ..."
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvale/identity/delegate.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/identity_protocol/protocol.hpp"

namespace orvale::identity_protocol::delegate {

using identity::delegate::allowed_app_key;
using identity::delegate::AppId;
using identity::keys::Seed;

// The seed of persona n: the master seed itself for n = 0, else SHA-256 of
// (persona tag, master seed, n as 8 bytes big-endian). The caller owns the
// result and wipes it; the copies made here are wiped.
[[nodiscard]] Seed persona_seed(const Seed& master, std::uint64_t persona);

// The public key of persona n's signing key; the persona seed and the
// signing key are wiped.
[[nodiscard]] identity::keys::PublicKey persona_public_key(const Seed& master,
                                                           std::uint64_t persona);

// The sender of a request as the node names it: a web application's id, or
// nothing for a sender it cannot name.
[[nodiscard]] std::string who(const std::optional<AppId>& origin);

// The reply Refused with a copy of the reason.
[[nodiscard]] protocol::Response refused(std::string_view reason);

}  // namespace orvale::identity_protocol::delegate
