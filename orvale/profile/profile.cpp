/*
 * Validates, edits, writes and reads profile values. Content starts in make or decode, and each
 * builder changes a copy, so a refusal leaves the original as it was. record writes the content as
 * tagged fields into an unsigned record, and decode reads the same tags back, passing name, about,
 * trusted and blocked through make so that both paths share one set of checks. Profile::read adds
 * the slot check and the record's time, and Profile::of finds the owner's record in a store.
 * Throughout, followed keys are also trusted keys, and several steps depend on that.
 */
#include "orvale/profile/profile.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "orvale/encoding/quote.hpp"
#include "orvale/encoding/text_checks.hpp"
#include "orvale/profile/theme_record.hpp"

namespace orvale::profile {
namespace {

using Kind = ProfileError::Kind;

// Leaves the nested field and store errors at their defaults; message() consults those only for
// the kinds Field and Store.
ProfileError error(Kind kind, std::string_view text = {}, std::size_t count = 0) {
  ProfileError e{kind, std::string(text), count};
  return e;
}

// Keeps the reader's error whole, so message() can pass on its wording, for example "the body
// lacks field 1".
ProfileError field_error(fields::FieldError inner) {
  ProfileError e{Kind::Field, {}, 0};
  e.field = inner;
  return e;
}

// Compares bytes against fixed ranges, so the result does not depend on the locale and the bytes
// of a non-ASCII letter are refused.
bool valid_field_key(std::string_view key) {
  if (key.empty() || key.size() > kMaxFieldKey) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Every field of the tag as a key; a field that is not 32 bytes of a valid
// key is BadKey. Repeats collapse.
std::expected<KeySet, ProfileError> keys_of(const fields::Fields& fields, std::uint64_t tag) {
  KeySet keys;
  for (const ByteView bytes : fields.all(tag)) {
    // One bad key refuses the whole list, unlike the profile fields, whose bad entries are
    // skipped.
    if (bytes.size() != 32) return std::unexpected(error(Kind::BadKey));
    auto key = PublicKey::from_bytes(bytes);
    if (!key) return std::unexpected(error(Kind::BadKey));
    // The size limits later count distinct keys: one key repeated 300 times counts as 1.
    keys.insert(*key);
  }
  return keys;
}

}  // namespace

std::string ProfileError::message() const {
  // Quoting escapes control characters, so a refused name such as A, tab, da is shown with \t and
  // stays on one line.
  const std::string quoted = encoding::quoted_text(text);
  switch (kind) {
    case Kind::EmptyName: return "the name is empty";
    case Kind::NameTooLong:
      return fmt::format("the name has {} bytes, at most {} are allowed", count, kMaxName);
    case Kind::BadName:
      return fmt::format("the name {} starts or ends with whitespace or holds a control character",
                         quoted);
    case Kind::AboutTooLong:
      return fmt::format("the text has {} bytes, at most {} are allowed", count, kMaxAbout);
    case Kind::TooManyTrusted:
      return fmt::format("a profile trusts at most {} others, this one {}", kMaxTrusted, count);
    case Kind::TooManyBlocked:
      return fmt::format("a profile blocks at most {} others, this one {}", kMaxBlocked, count);
    case Kind::TooManyIgnored:
      return fmt::format("a profile ignores at most {} others, this one {}", kMaxIgnored, count);
    case Kind::BadFieldKey:
      return fmt::format("{} is not a field key: use 1 to {} lowercase letters, digits, - or .",
                         quoted, kMaxFieldKey);
    case Kind::BadFieldValue:
      return fmt::format("the value of field {} is empty or holds a control character", quoted);
    case Kind::FieldValueTooLong:
      return fmt::format("the value of field {} has {} bytes, at most {} are allowed", quoted,
                         count, kMaxFieldValue);
    case Kind::DuplicateField: return fmt::format("the field {} appears twice", quoted);
    case Kind::TooManyFields:
      return fmt::format("a profile has at most {} fields, this one {}", kMaxFields, count);
    case Kind::NotAProfile: return "the record is not a profile";
    case Kind::BadKey: return "a trusted, followed, ignored or blocked key is not a valid public key";
    case Kind::BadAvatar:
      return quoted + " is not the file name of a PNG, JPEG, WebP, GIF or AVIF picture";
    case Kind::Field: return field.message();
    case Kind::Store: return store.message();
  }
  // Reached only when kind holds a value outside the enum, since each enumerator returns above.
  return {};
}

std::expected<ProfileField, ProfileError> ProfileField::make(std::string_view key,
                                                             std::string_view value) {
  // The key is checked first because the errors about the value name it.
  if (!valid_field_key(key)) return std::unexpected(error(Kind::BadFieldKey, key));
  // Runs before the length check: 600 letters followed by 0x7f are reported as BadFieldValue, not
  // as too long.
  if (value.empty() || encoding::holds_control(value)) return std::unexpected(error(Kind::BadFieldValue, key));
  if (value.size() > kMaxFieldValue)
    return std::unexpected(error(Kind::FieldValueTooLong, key, value.size()));
  return ProfileField(std::string(key), std::string(value));
}

std::expected<ProfileContent, ProfileError> ProfileContent::make(std::string_view name,
                                                                 std::string_view about,
                                                                 KeySet trusted, KeySet blocked) {
  if (name.empty()) return std::unexpected(error(Kind::EmptyName));
  // Counts bytes, not characters, and comes before the whitespace check: a space and 61 letters
  // give NameTooLong with 62.
  if (name.size() > kMaxName) return std::unexpected(error(Kind::NameTooLong, {}, name.size()));
  if (base::trim(name) != name || encoding::holds_control(name))
    return std::unexpected(error(Kind::BadName, name));
  // Only the length of the about text is limited here; line breaks in it are accepted.
  if (about.size() > kMaxAbout) return std::unexpected(error(Kind::AboutTooLong, {}, about.size()));
  if (trusted.size() > kMaxTrusted)
    return std::unexpected(error(Kind::TooManyTrusted, {}, trusted.size()));
  if (blocked.size() > kMaxBlocked)
    return std::unexpected(error(Kind::TooManyBlocked, {}, blocked.size()));
  // Avatar, ignored, followed, fields and theme stay at their defaults. decode fills them in
  // afterwards, and the builders set them one at a time.
  ProfileContent content;
  content.name_ = std::string(name);
  content.about_ = std::string(about);
  content.trusted_ = std::move(trusted);
  content.blocked_ = std::move(blocked);
  return content;
}

std::expected<ProfileContent, ProfileError> ProfileContent::with_name_and_about(
    std::string_view name, std::string_view about) const {
  // Runs the checks of make on the new strings. The result lacks avatar, followed, ignored, fields
  // and theme, so only its two strings are moved into a full copy of this content.
  auto fresh = make(name, about, trusted_, blocked_);
  if (!fresh) return std::unexpected(fresh.error());
  ProfileContent next = *this;
  next.name_ = std::move(fresh->name_);
  next.about_ = std::move(fresh->about_);
  return next;
}

std::expected<ProfileContent, ProfileError> ProfileContent::with_avatar(
    std::optional<std::string_view> file_name) const {
  // No file name means removing the avatar, which needs no check.
  if (file_name && !theme::valid_picture_name(*file_name))
    return std::unexpected(error(Kind::BadAvatar, *file_name));
  ProfileContent next = *this;
  next.avatar_ = file_name ? std::optional<std::string>(*file_name) : std::nullopt;
  return next;
}

std::expected<ProfileContent, ProfileError> ProfileContent::with_field(
    std::string_view key, std::optional<std::string_view> value) const {
  // Checked even for a removal, so removing "B" is an error while removing an absent but valid key
  // changes nothing.
  if (!valid_field_key(key)) return std::unexpected(error(Kind::BadFieldKey, key));
  std::vector<ProfileField> list = fields_;
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const ProfileField& f) { return f.key() == key; });
  if (value) {
    auto field = ProfileField::make(key, *value);
    if (!field) return std::unexpected(field.error());
    // Assigning in place keeps the position: setting b in a, b, c leaves it second. A new key goes
    // to the end.
    if (found != list.end()) *found = std::move(*field);
    else list.push_back(std::move(*field));
  } else if (found != list.end()) {
    list.erase(found);
  }
  // Applies the count limit to the finished list: a new key on top of 32 fields is refused with
  // 33, while replacing one of the 32 passes.
  return with_fields(std::move(list));
}

std::expected<ProfileContent, ProfileError> ProfileContent::with_fields(
    std::vector<ProfileField> fields) const {
  if (fields.size() > kMaxFields)
    return std::unexpected(error(Kind::TooManyFields, {}, fields.size()));
  // Compares each entry with those before it, so the later of two equal keys is reported. The
  // limit above bounds this at 32 * 31 / 2 = 496 comparisons.
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (fields[j].key() == fields[i].key())
        return std::unexpected(error(Kind::DuplicateField, fields[i].key()));
  ProfileContent next = *this;
  next.fields_ = std::move(fields);
  return next;
}

std::expected<ProfileContent, ProfileError> ProfileContent::with_relation(const PublicKey& key,
                                                                          Relation relation) const {
  ProfileContent next = *this;
  // Clearing all four sets first is what makes the relation exact. A followed key that becomes
  // blocked would otherwise stay in trusted_ and followed_.
  next.trusted_.erase(key);
  next.followed_.erase(key);
  next.blocked_.erase(key);
  next.ignored_.erase(key);
  switch (relation) {
    case Relation::None: break;
    case Relation::Trusted: next.trusted_.insert(key); break;
    // A followed key goes into both sets, so it takes up room in trusted_. Following a new key
    // with 256 already trusted is refused with 257.
    case Relation::Followed:
      next.trusted_.insert(key);
      next.followed_.insert(key);
      break;
    case Relation::Ignored: next.ignored_.insert(key); break;
    case Relation::Blocked: next.blocked_.insert(key); break;
  }
  // Sizes are checked after the change, so moving a key out of a full set works. On refusal the
  // changed copy is dropped.
  return next.checked_lists();
}

ProfileContent ProfileContent::with_theme(theme::Theme theme) const {
  ProfileContent next = *this;
  next.theme_ = std::move(theme);
  return next;
}

// Gives a copy of this content on success. followed_ needs no limit of its own, because it is a
// subset of trusted_ and so is bounded with it.
std::expected<ProfileContent, ProfileError> ProfileContent::checked_lists() const {
  if (trusted_.size() > kMaxTrusted)
    return std::unexpected(error(Kind::TooManyTrusted, {}, trusted_.size()));
  if (blocked_.size() > kMaxBlocked)
    return std::unexpected(error(Kind::TooManyBlocked, {}, blocked_.size()));
  if (ignored_.size() > kMaxIgnored)
    return std::unexpected(error(Kind::TooManyIgnored, {}, ignored_.size()));
  return *this;
}

Relation ProfileContent::relation(const PublicKey& key) const {
  if (blocked_.contains(key)) return Relation::Blocked;
  // Has to come before the trusted check: followed keys are in trusted_ too and would otherwise
  // read as Trusted.
  if (followed_.contains(key)) return Relation::Followed;
  if (trusted_.contains(key)) return Relation::Trusted;
  if (ignored_.contains(key)) return Relation::Ignored;
  return Relation::None;
}

// The returned view points into this content's own strings, so it must not outlive the content.
std::optional<std::string_view> ProfileContent::field(std::string_view key) const {
  for (const ProfileField& f : fields_)
    if (f.key() == key) return f.value();
  return std::nullopt;
}

std::vector<std::string> ProfileContent::picture_sites() const {
  std::vector<std::string> sites;
  if (avatar_) sites.emplace_back("avatar");
  if (theme_.banner()) sites.emplace_back("banner");
  if (theme_.background_picture()) sites.emplace_back("backdrop");
  return sites;
}

std::expected<records::UnsignedRecord, ProfileError> ProfileContent::record(
    const PublicKey& author, std::uint64_t time) const {
  fields::FieldWriter body;
  // The order of the writes fixes the bytes of the body, and the tests compare them exactly. Tag 6
  // goes before tag 5, so the tags are not ascending. Each key set is written in its sorted order,
  // which makes equal contents give equal bytes.
  body.text(1, name_);
  // An empty about text is left out, and decode reads the missing field as empty.
  if (!about_.empty()) body.text(2, about_);
  for (const PublicKey& key : trusted_) body.bytes(3, key.bytes());
  for (const PublicKey& key : blocked_) body.bytes(4, key.bytes());
  for (const PublicKey& key : ignored_) body.bytes(6, key.bytes());
  if (avatar_) body.text(5, *avatar_);
  for (const ProfileField& f : fields_)
    body.bytes(7, fields::FieldWriter().text(1, f.key()).text(2, f.value()).finish());
  // A theme can be non-empty here and still encode to no bytes, as with tiling but no background
  // picture; tag 8 is then written with length 0.
  if (!theme_.is_empty()) body.bytes(8, theme_record::encode(theme_));
  // These keys were already written under tag 3 as part of trusted_; tag 9 marks which of them are
  // followed.
  for (const PublicKey& key : followed_) body.bytes(9, key.bytes());
  auto record = records::UnsignedRecord::make(author, to_bytes(kProfileSlot), time, body.finish());
  if (!record) {
    ProfileError e{Kind::Store, {}, 0};
    e.store = record.error();
    return std::unexpected(e);
  }
  return std::move(*record);
}

std::vector<ProfileField> ProfileContent::read_fields(const fields::Fields& fields) {
  std::vector<ProfileField> out;
  for (const ByteView entry : fields.all(7)) {
    auto nested = fields::Fields::read(entry);
    if (!nested) continue;
    const auto key = nested->text(1);
    const auto value = nested->text(2);
    // The outer test catches a malformed text, the inner one a missing tag. Either drops just this
    // entry.
    if (!key || !*key || !value || !*value) continue;
    auto field = ProfileField::make(**key, **value);
    if (!field) continue;
    if (out.size() >= kMaxFields) continue;
    // The first entry of a key wins. With the cap above, the result meets both rules of
    // with_fields without calling it.
    if (std::any_of(out.begin(), out.end(),
                    [&](const ProfileField& f) { return f.key() == field->key(); })) {
      continue;
    }
    out.push_back(std::move(*field));
  }
  return out;
}

std::expected<ProfileContent, ProfileError> ProfileContent::decode(ByteView body) {
  auto fields = fields::Fields::read(body);
  if (!fields) return std::unexpected(field_error(fields.error()));
  auto name = fields->text(1);
  if (!name) return std::unexpected(field_error(name.error()));
  // Absence is not an error to the reader, so the required name is enforced here.
  if (!*name) return std::unexpected(field_error({fields::FieldError::Kind::Missing, 1}));
  auto about = fields->text(2);
  if (!about) return std::unexpected(field_error(about.error()));
  auto followed = keys_of(*fields, 9);
  if (!followed) return std::unexpected(followed.error());
  auto trusted = keys_of(*fields, 3);
  if (!trusted) return std::unexpected(trusted.error());
  // Restores the rule that followed keys are trusted, even when the body lists them only under tag
  // 9. It must precede make, so that the trusted limit counts the union: 256 trusted keys and one
  // other followed key give 257.
  trusted->insert(followed->begin(), followed->end());
  auto blocked = keys_of(*fields, 4);
  if (!blocked) return std::unexpected(blocked.error());
  auto content = make(**name, about->value_or(std::string_view{}), std::move(*trusted),
                      std::move(*blocked));
  if (!content) return std::unexpected(content.error());
  content->followed_ = std::move(*followed);
  auto ignored = keys_of(*fields, 6);
  if (!ignored) return std::unexpected(ignored.error());
  content->ignored_ = std::move(*ignored);
  content->fields_ = read_fields(*fields);
  if (const auto theme_body = fields->get(8)) {
    // An unreadable theme leaves the default one in place and does not refuse the profile.
    if (auto theme = theme_record::decode(*theme_body)) content->theme_ = std::move(*theme);
  }
  // make has already checked trusted and blocked; the ignored set was added after it and is first
  // measured here.
  auto checked = content->checked_lists();
  if (!checked) return std::unexpected(checked.error());
  auto avatar = fields->text(5);
  if (!avatar) return std::unexpected(field_error(avatar.error()));
  // The avatar is judged last, so a refusal from any other part is reported before BadAvatar.
  if (*avatar) return content->with_avatar(**avatar);
  return content;
}

std::expected<Profile, ProfileError> Profile::read(const records::Record& record) {
  const Bytes slot = to_bytes(kProfileSlot);
  // Compares the whole slot, so "profiles" is refused before its body is read.
  if (record.slot() != slot) return std::unexpected(error(Kind::NotAProfile));
  auto content = ProfileContent::decode(record.body());
  if (!content) return std::unexpected(content.error());
  return Profile{std::move(*content), record.time()};
}

std::optional<Profile> Profile::of(const records::Store& store) {
  const auto& owner = store.parameters().owner();
  // Without an owner there is no author to look up, whatever records the store holds.
  if (!owner) return std::nullopt;
  const auto& records = store.records();
  const auto found = records.find(records::store::Key{*owner, to_bytes(kProfileSlot)});
  if (found == records.end()) return std::nullopt;
  auto profile = read(found->second);
  // The reason is dropped here; a caller that needs it can call read on the record.
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

}  // namespace orvale::profile
