/*
 * Builds the storage key of an application and the reply that refuses a request.
 */
#include "orvale/identity/delegate.hpp"

#include <algorithm>
#include <string>

namespace orvale::identity::delegate {

AppKey allowed_app_key(const AppId& app) {
  constexpr std::string_view kPrefix = "app:";
  AppKey key;
  std::copy(kPrefix.begin(), kPrefix.end(), key.begin());
  // The 4 prefix bytes and 32 id bytes fill all 36, so no byte of key stays uninitialized.
  std::copy(app.begin(), app.end(), key.begin() + kPrefix.size());
  return key;
}

protocol::Response refused(std::string_view reason) {
  return protocol::Response{protocol::reply::Refused{std::string(reason)}};
}

}  // namespace orvale::identity::delegate
