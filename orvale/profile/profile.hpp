// A person's public profile: one record under the slot "profile" in their
// own store, holding a name, an about text, an avatar, up to 32 profile
// fields, four sets of other people's keys and the profile theme.
//
//   auto content = ProfileContent::make("Ada", "", {}, {});
//   auto record = content->record(key, now);       // an UnsignedRecord to sign
//   auto profile = Profile::of(store);             // read back, or nothing
//
// Pure values; signing and sending records is the caller's business.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvale/fields/fields.hpp"
#include "orvale/identity/keys.hpp"
#include "orvale/records/error.hpp"
#include "orvale/records/record.hpp"
#include "orvale/records/store.hpp"
#include "orvale/theme/theme.hpp"

namespace orvale::profile {

using identity::keys::PublicKey;
using KeySet = std::set<PublicKey>;  // ascending by the 32 key bytes

inline constexpr std::size_t kMaxName = 60;
inline constexpr std::size_t kMaxAbout = 2048;
inline constexpr std::size_t kMaxTrusted = 256;
inline constexpr std::size_t kMaxBlocked = 128;
inline constexpr std::size_t kMaxIgnored = 256;
inline constexpr std::size_t kMaxFields = 32;
inline constexpr std::size_t kMaxFieldKey = 32;
inline constexpr std::size_t kMaxFieldValue = 512;
inline constexpr std::string_view kProfileSlot = "profile";

struct ProfileError {
  enum class Kind : std::uint8_t {
    EmptyName,
    NameTooLong,
    BadName,
    AboutTooLong,
    TooManyTrusted,
    TooManyBlocked,
    TooManyIgnored,
    BadFieldKey,
    BadFieldValue,
    FieldValueTooLong,
    DuplicateField,
    TooManyFields,
    NotAProfile,
    BadKey,
    BadAvatar,
    Field,
    Store,
  };
  Kind kind;
  std::string text;         // the name, field key or file name shown
  std::size_t count = 0;    // a length or count shown
  fields::FieldError field{fields::FieldError::Kind::Truncated, 0};  // Field
  records::StoreError store{records::StoreError::Kind::Parameters};  // Store

  [[nodiscard]] std::string message() const;
  friend bool operator==(const ProfileError&, const ProfileError&) = default;
};

// One key/value entry: key of 1 to 32 bytes from a-z, 0-9, "-" and ".";
// value of 1 to 512 bytes without control characters.
class ProfileField {
 public:
  [[nodiscard]] static std::expected<ProfileField, ProfileError> make(std::string_view key,
                                                                      std::string_view value);
  [[nodiscard]] const std::string& key() const { return key_; }
  [[nodiscard]] const std::string& value() const { return value_; }
  friend bool operator==(const ProfileField&, const ProfileField&) = default;

 private:
  ProfileField(std::string key, std::string value)
      : key_(std::move(key)), value_(std::move(value)) {}
  std::string key_;
  std::string value_;
};

// The owner's standing towards another key.
enum class Relation : std::uint8_t { None, Trusted, Followed, Ignored, Blocked };

class ProfileContent {
 public:
  // Checks, in order: name empty, over 60 bytes, edged with white space or
  // holding a control character; about over 2048 bytes; over 256 trusted;
  // over 128 blocked.
  [[nodiscard]] static std::expected<ProfileContent, ProfileError> make(std::string_view name,
                                                                        std::string_view about,
                                                                        KeySet trusted,
                                                                        KeySet blocked);

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] const std::string& about() const { return about_; }
  [[nodiscard]] const KeySet& trusted() const { return trusted_; }  // includes the followed
  [[nodiscard]] const KeySet& followed() const { return followed_; }
  [[nodiscard]] const KeySet& blocked() const { return blocked_; }
  [[nodiscard]] const KeySet& ignored() const { return ignored_; }
  [[nodiscard]] const std::optional<std::string>& avatar() const { return avatar_; }
  [[nodiscard]] const std::vector<ProfileField>& fields() const { return fields_; }
  [[nodiscard]] const theme::Theme& theme() const { return theme_; }

  // Builders give the changed content or the first refusal.
  [[nodiscard]] std::expected<ProfileContent, ProfileError> with_name_and_about(
      std::string_view name, std::string_view about) const;
  [[nodiscard]] std::expected<ProfileContent, ProfileError> with_avatar(
      std::optional<std::string_view> file_name) const;
  // Sets (in place), appends or, without a value, removes one field.
  [[nodiscard]] std::expected<ProfileContent, ProfileError> with_field(
      std::string_view key, std::optional<std::string_view> value) const;
  // At most 32 entries with distinct keys, kept in order.
  [[nodiscard]] std::expected<ProfileContent, ProfileError> with_fields(
      std::vector<ProfileField> fields) const;
  // After the call the key has exactly this relation.
  [[nodiscard]] std::expected<ProfileContent, ProfileError> with_relation(const PublicKey& key,
                                                                          Relation relation) const;
  [[nodiscard]] ProfileContent with_theme(theme::Theme theme) const;
  // The set sizes: trusted, blocked, then ignored.
  [[nodiscard]] std::expected<ProfileContent, ProfileError> checked_lists() const;

  // Blocked, followed, trusted, ignored: the first set holding the key decides.
  [[nodiscard]] Relation relation(const PublicKey& key) const;
  [[nodiscard]] std::optional<std::string_view> field(std::string_view key) const;
  // "avatar", "banner", "backdrop": where the profile shows a picture.
  [[nodiscard]] std::vector<std::string> picture_sites() const;

  // The unsigned profile record; a body over the record limit is Store.
  [[nodiscard]] std::expected<records::UnsignedRecord, ProfileError> record(
      const PublicKey& author, std::uint64_t time) const;
  // Reads a record body: strict about name, about, keys, set sizes and the
  // avatar, lenient about fields and the theme.
  [[nodiscard]] static std::expected<ProfileContent, ProfileError> decode(ByteView body);
  // The tag-7 entries that read as fields, at most 32, first of each key.
  [[nodiscard]] static std::vector<ProfileField> read_fields(const fields::Fields& fields);

  friend bool operator==(const ProfileContent&, const ProfileContent&) = default;

 private:
  ProfileContent() = default;

  std::string name_;
  std::string about_;
  KeySet trusted_;
  KeySet blocked_;
  std::optional<std::string> avatar_;
  KeySet ignored_;
  std::vector<ProfileField> fields_;
  theme::Theme theme_;
  KeySet followed_;
};

// A profile read from a stored record.
struct Profile {
  ProfileContent content;
  std::uint64_t time = 0;  // the record's time, Unix seconds

  // NotAProfile unless the slot is exactly "profile"; then the body.
  [[nodiscard]] static std::expected<Profile, ProfileError> read(const records::Record& record);
  // The store owner's profile, or nothing (no owner, no record, or a record
  // that does not read).
  [[nodiscard]] static std::optional<Profile> of(const records::Store& store);
};

}  // namespace orvale::profile
