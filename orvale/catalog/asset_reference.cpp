/*
 * Parses, builds and writes references to a publisher's work, and turns them into node URLs.
 * AssetLink::from_str cuts the text at its separators first and percent-decodes the pieces
 * afterwards, so an escaped separator cannot move a boundary. A link holds its work, segments and
 * catalog decoded and its fragment as written; to_string encodes the decoded parts again.
 * AssetLink::make and the with_ methods take plain names and put them under the same name rules.
 * For URLs, node_urls gets the sites of the publisher and work from SiteCodes and calls node_url
 * for each.
 */
#include "orvale/catalog/asset_reference.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "orvale/encoding/base58.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::catalog::asset_reference {
namespace {

using Kind = LinkError::Kind;

constexpr std::string_view kCatalogParameter = "catalog=";
constexpr std::string_view kGateway = "/v1/contract/web/";

// The key error here is a filler that message() does not read for these kinds. A PublisherKey
// error has to carry the real one, so from_str builds it without this helper.
std::unexpected<LinkError> fail(Kind kind, std::string text = {}) {
  return std::unexpected(LinkError{kind, std::move(text), {KeyError::Kind::InvalidPoint, {}, 0}});
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits at every "/"; "" gives one empty piece.
std::vector<std::string_view> split_slashes(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    // At the last piece slash is npos, and the huge count that results is cut by substr to the end
    // of the text. "a//b" gives "a", "" and "b", and a trailing slash gives a final "", which is
    // how callers notice empty segments.
    out.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// The catalog of a query: "catalog=" and a value that decodes to a text
// without control characters.
std::expected<std::string, LinkError> parse_catalog(std::string_view query) {
  // The query is not split at "&": everything after "catalog=" is the value.
  if (!query.starts_with(kCatalogParameter)) return fail(Kind::CatalogAnchor, std::string(query));
  const auto name = decode(query.substr(kCatalogParameter.size()));
  if (!name || name->empty() || entry::holds_control(*name))
    return fail(Kind::CatalogAnchor, std::string(query));
  return *name;
}

// The segments of a path text, each percent-decoded.
std::expected<std::vector<std::string>, LinkError> parse_segments(std::string_view path) {
  std::vector<std::string> segments;
  for (const std::string_view raw : split_slashes(path)) {
    if (raw.empty()) return fail(Kind::EmptySegment);
    // Decoding comes after the split, so "a%2Fb" turns into one segment with a slash inside, which
    // valid_segment then refuses. "%2E%2E" is caught as ".." in the same way.
    auto segment = decode(raw);
    if (!segment) return fail(Kind::PercentEncoding, std::string(raw));
    if (!valid_segment(*segment)) return fail(Kind::FileName, std::move(*segment));
    segments.push_back(std::move(*segment));
  }
  return segments;
}

}  // namespace

bool is_unreserved(std::uint8_t b) noexcept {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

// A percent sign is not kept, so text that is already encoded gets encoded once more: "%20"
// becomes "%2520".
bool is_embeddable(std::uint8_t b) noexcept { return is_unreserved(b) || b == '/' || b == ':'; }

std::string encode(std::string_view text, bool (*kept)(std::uint8_t) noexcept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, because a negative char would give a negative index into kHex. A space, 20 hex,
    // becomes "%20", and characters beyond ASCII are written byte by byte.
    const auto b = static_cast<std::uint8_t>(c);
    if (kept(b)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two digits must follow the sign. "%4" has size 2 and fails at i = 0, as 2 >= 2; "%41" has
    // size 3, passes and gives 4 * 16 + 1 = 65, the letter A.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // Tested on the whole result, since one character may be spread over several escapes.
  if (!base::is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Meant for the decoded name, with the limit in bytes. Unlike a segment, a work may hold a slash:
// it is written as "%2F" and so does not end the work when read back.
bool valid_work(std::string_view name) noexcept {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         !entry::holds_control(name);
}

bool valid_segment(std::string_view segment) noexcept {
  return !segment.empty() && segment != "." && segment != ".." &&
         segment.find_first_of("/\\") == std::string_view::npos && !entry::holds_control(segment);
}

std::string LinkError::message() const {
  const std::string quoted = encoding::quoted_text(text);
  switch (kind) {
    case Kind::Scheme: return fmt::format("a reference starts with {}", kScheme);
    case Kind::Whitespace: return "a reference holds whitespace or a control character";
    case Kind::PublisherKey: return "the publisher is not a key: " + key.message();
    case Kind::NoWork: return "the reference names no work";
    case Kind::WorkName: return quoted + " is not a work name";
    case Kind::PercentEncoding: return quoted + " is not valid percent-encoding";
    case Kind::EmptySegment: return "the path holds an empty segment";
    case Kind::FileName: return quoted + " is no file name inside a work";
    case Kind::CatalogAnchor:
      return quoted + " is no catalog anchor, the only parameter is catalog=<name>";
  }
  return {};
}

std::expected<AssetLink, LinkError> AssetLink::from_str(std::string_view text) {
  // 1. The scheme; 2. no blank or control character after it.
  if (!text.starts_with(kScheme)) return fail(Kind::Scheme);
  std::string_view rest = text.substr(kScheme.size());
  // Looks at the raw text. What the escapes decode to is tested later, part by part, in
  // valid_work, valid_segment and parse_catalog.
  if (entry::holds_blank_or_control(rest)) return fail(Kind::Whitespace);
  // 3. Fragment, then query.
  std::optional<std::string_view> fragment, query;
  // The fragment goes first, so a "?" or "/" inside it stays part of it. The query goes next, so a
  // "/" in the catalog name does not count as a path separator.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // 4. The publisher.
  const std::size_t slash = rest.find('/');
  // Comes before the key is read, so a text without any slash is NoWork even when its key is bad
  // too.
  if (slash == std::string_view::npos) return fail(Kind::NoWork);
  const auto publisher = PublicKey::from_str(rest.substr(0, slash));
  if (!publisher) {
    LinkError e{Kind::PublisherKey, {}, publisher.error()};
    return std::unexpected(std::move(e));
  }
  // 5. The work.
  rest = rest.substr(slash + 1);
  const std::size_t work_end = rest.find('/');
  const std::string_view raw_work = rest.substr(0, work_end);
  if (raw_work.empty()) return fail(Kind::NoWork);
  auto work = decode(raw_work);
  if (!work) return fail(Kind::PercentEncoding, std::string(raw_work));
  if (!valid_work(*work)) return fail(Kind::WorkName, std::move(*work));
  AssetLink link(*publisher, std::move(*work));
  // 6. The path.
  if (work_end != std::string_view::npos) {
    std::string_view path = rest.substr(work_end + 1);
    // One trailing slash is forgiven: "a/" is the segment "a". With "a//" a slash remains and
    // parse_segments reports the empty segment.
    if (path.ends_with('/')) path.remove_suffix(1);
    if (!path.empty()) {
      auto segments = parse_segments(path);
      if (!segments) return std::unexpected(segments.error());
      link.segments_ = std::move(*segments);
    }
  }
  // 7. The catalog; 8. the fragment.
  if (query) {
    // A bare "?" gives an empty query and is refused here, while a bare "#" below counts as no
    // fragment.
    auto catalog = parse_catalog(*query);
    if (!catalog) return std::unexpected(catalog.error());
    link.catalog_ = std::move(*catalog);
  }
  if (fragment && !fragment->empty()) link.fragment_ = std::string(*fragment);
  return link;
}

// Names are taken literally, without percent-decoding: a work "a%20b" keeps its percent sign and
// is written as "a%2520b". A trailing slash in the path is an EmptySegment here, unlike in
// from_str.
std::expected<AssetLink, LinkError> AssetLink::make(const PublicKey& publisher,
                                                    std::string_view work,
                                                    std::string_view path) {
  if (!valid_work(work)) return fail(Kind::WorkName, std::string(work));
  AssetLink link(publisher, std::string(work));
  if (path.empty()) return link;
  for (const std::string_view piece : split_slashes(path)) {
    if (piece.empty()) return fail(Kind::EmptySegment);
    if (!valid_segment(piece)) return fail(Kind::FileName, std::string(piece));
    link.segments_.emplace_back(piece);
  }
  return link;
}

std::expected<AssetLink, LinkError> AssetLink::with_catalog(std::string_view name) const {
  if (name.empty() || entry::holds_control(name)) return fail(Kind::CatalogAnchor, std::string(name));
  AssetLink link = *this;
  link.catalog_ = std::string(name);
  return link;
}

std::expected<AssetLink, LinkError> AssetLink::with_fragment(std::string_view fragment) const {
  if (entry::holds_blank_or_control(fragment)) return fail(Kind::Whitespace);
  AssetLink link = *this;
  // An empty fragment clears the held one, so a fragment that is set has at least one character,
  // as after from_str.
  if (fragment.empty())
    link.fragment_.reset();
  else
    link.fragment_ = std::string(fragment);
  return link;
}

// Joins the decoded segments. None of them holds a slash, so the result splits back into the same
// pieces, which node_url relies on.
std::string AssetLink::path() const {
  std::string out;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    if (i > 0) out.push_back('/');
    out += segments_[i];
  }
  return out;
}

std::vector<GameKey> AssetLink::sites(const SiteCodes& codes) const {
  return codes.addresses(publisher_, work_);
}

std::string AssetLink::to_string() const {
  std::string out(kScheme);
  out += publisher_.to_string();
  out += '/';
  // Slash, "?" and "#" inside a name are escaped here, so the separators written around the names
  // are the ones from_str will cut at.
  out += encode(work_, is_unreserved);
  for (const std::string& segment : segments_) {
    out += '/';
    out += encode(segment, is_unreserved);
  }
  if (catalog_) {
    out += '?';
    out += kCatalogParameter;
    out += encode(*catalog_, is_unreserved);
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

std::string AssetLink::embedded() const { return encode(to_string(), is_embeddable); }

std::vector<std::string> AssetLink::node_urls(std::string_view base, const SiteCodes& codes,
                                              bool sandbox) const {
  const std::string joined = path();
  std::vector<std::string> out;
  for (const GameKey& site : sites(codes)) {
    std::string url = node_url(base, site, joined);
    if (sandbox) {
      // Goes on before the marker call, which finds the "#" and puts the marker in front of it.
      // Without sandbox the URLs carry no fragment.
      if (fragment_) url += "#" + *fragment_;
      url = with_sandbox_marker(url);
    }
    out.push_back(std::move(url));
  }
  return out;
}

std::string node_url(std::string_view base, const GameKey& site, std::string_view path) {
  std::string joined;
  bool first = true;
  // Split before encoding, because encode would turn the separators into "%2F". An empty path
  // gives one empty piece, so the URL ends in the slash after the site.
  for (const std::string_view piece : split_slashes(path)) {
    if (!first) joined.push_back('/');
    first = false;
    joined += encode(piece, is_unreserved);
  }
  std::string root;
  if (base.starts_with("ws://"))
    root = "http://" + std::string(base.substr(5));
  else if (base.starts_with("wss://"))
    root = "https://" + std::string(base.substr(6));
  else
    root = std::string(base);
  while (!root.empty() && root.back() == '/') root.pop_back();
  // The gateway path begins with a slash, which is why those at the end of the base were dropped.
  return root + std::string(kGateway) + encoding::base58::encode(site.bytes) + "/" + joined;
}

std::string with_sandbox_marker(std::string_view address) {
  const std::size_t hash = address.find('#');
  const std::string_view before = address.substr(0, hash);
  std::string out(before);
  // A "?" counts only before the "#", since one inside the fragment starts no query. "/x?a=1#top"
  // becomes "/x?a=1&__sandbox=1#top", and "/x#top" becomes "/x?__sandbox=1#top".
  out += before.find('?') != std::string_view::npos ? '&' : '?';
  out += "__sandbox=1";
  if (hash != std::string_view::npos) {
    out += '#';
    out += address.substr(hash + 1);
  }
  return out;
}

}  // namespace orvale::catalog::asset_reference
