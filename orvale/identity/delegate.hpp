// The identity delegate's side of identity request protocol 1: the refusal
// reply and the key under which an allowed application is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "orvale/identity/protocol.hpp"

namespace orvale::identity::delegate {

// The 32-byte contract instance id by which the node names a web application.
using AppId = std::array<std::uint8_t, 32>;
// "app:" followed by the application id.
using AppKey = std::array<std::uint8_t, 36>;

// The delegate's private-storage key of an allowed application: the ASCII
// bytes "app:" and the 32 id bytes.
[[nodiscard]] AppKey allowed_app_key(const AppId& app);

// The response Refused with a copy of the reason.
[[nodiscard]] protocol::Response refused(std::string_view reason);

}  // namespace orvale::identity::delegate
