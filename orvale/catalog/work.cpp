/*
 * Builds, reads and writes the works of the catalog and finds web addresses in plain text. Values
 * are checked when they are made: bundle checks file names and WebAddress::from_str checks
 * addresses, and read goes through both, so stored fields meet the same rules as fresh input. The
 * parts of a web address are cut from its text on each call and returned as views, so they must
 * not outlive the WebAddress.
 */
#include "orvale/catalog/work.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"
#include "orvale/catalog/entry.hpp"
#include "orvale/encoding/quote.hpp"

namespace orvale::catalog::work {
namespace {

constexpr std::string_view kIndex = "index.html";
constexpr std::string_view kNodeWeb = "/v1/contract/web/";

// Changes A to Z alone, so the result depends on no locale and UTF-8 text stays whole.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// The text after "://" (all of it when there is none).
std::string_view after_scheme(std::string_view text) noexcept {
  const std::size_t at = text.find("://");
  return at == std::string_view::npos ? text : text.substr(at + 3);
}

}  // namespace

std::string WorkError::message() const {
  switch (kind) {
    case Kind::NotFile: return encoding::quoted_text(text) + " is not a file name inside the bundle";
    case Kind::PageNotIndex:
      return fmt::format("a page is shown at {}, not at {}", kIndex, encoding::quoted_text(text));
    case Kind::NotWebAddress:
      return encoding::quoted_text(text) + " is not an http or https address of at most 255 bytes";
    case Kind::UnknownKind: return fmt::format("unknown kind of work {}", number);
  }
  return {};
}

std::string_view to_string(Media media) noexcept {
  switch (media) {
    case Media::Page: return "page";
    case Media::Image: return "image";
    case Media::Audio: return "audio";
    case Media::Video: return "video";
  }
  return {};
}

std::optional<Media> media_of_file(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name that ends in a dot has no extension. In "a.b.PNG" the last dot counts and the case does
  // not, so the media is Image.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  const std::string ext = ascii_lower(name.substr(dot + 1));
  for (std::string_view e : {"png", "jpg", "jpeg", "gif", "svg", "webp", "avif"})
    if (ext == e) return Media::Image;
  for (std::string_view e : {"mp3", "ogg", "oga", "wav", "m4a", "flac", "opus"})
    if (ext == e) return Media::Audio;
  for (std::string_view e : {"mp4", "ogv", "m4v", "webm"})
    if (ext == e) return Media::Video;
  return std::nullopt;
}

bool valid_file(std::string_view name) noexcept {
  if (name.empty() || name.find('\\') != std::string_view::npos || entry::holds_control(name))
    return false;
  std::size_t start = 0;
  while (true) {
    // Walks the parts between slashes. "art/../x" is refused at its second part, and a slash at
    // the start, at the end or beside another leaves an empty part, which is refused too.
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::expected<WebAddress, WorkError> WebAddress::from_str(std::string_view text) {
  const auto refused = [&] {
    return std::unexpected(WorkError{WorkError::Kind::NotWebAddress, std::string(text), 0});
  };
  std::string_view rest;
  if (text.starts_with("https://"))
    rest = text.substr(8);
  else if (text.starts_with("http://"))
    rest = text.substr(7);
  else
    return refused();
  // The host must not be empty, so a "/", "?" or "#" right after the scheme is refused.
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
    return refused();
  // The whole text counts, scheme included, so the dereference below has a value.
  if (entry::holds_blank_or_control(text) || text.size() > ShortText::kMax) return refused();
  return WebAddress(*ShortText::make(text));
}

std::string_view WebAddress::host() const noexcept {
  std::string_view rest = after_scheme(text());
  // The cut comes before the search for "@", so one in the path does not count: after the scheme,
  // "a/x@b" gives "a", and "me@a:80/x" gives "a:80" with the port kept.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = rest.rfind('@');
  return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

std::optional<std::string_view> WebAddress::site_id() const noexcept {
  std::string_view rest = after_scheme(text());
  // Without this cut a slash inside a query could pass for the start of the path.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view path = rest.substr(slash);
  if (!path.starts_with(kNodeWeb)) return std::nullopt;
  std::string_view id = path.substr(kNodeWeb.size());
  // The id ends at the next slash or at the end of the path: "K/b.html" after the prefix gives
  // "K".
  id = id.substr(0, id.find('/'));
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<std::string_view> WebAddress::node_path() const noexcept {
  if (!site_id()) return std::nullopt;
  const std::string_view rest = after_scheme(text());
  // site_id has found a path, so the slash exists. The query and fragment stay in the result.
  return rest.substr(rest.find('/'));
}

std::optional<std::string_view> WebAddress::node_file() const noexcept {
  const auto path = node_path();
  if (!path) return std::nullopt;
  const std::string_view bare = path->substr(0, path->find_first_of("?#"));
  if (bare.size() <= 16 || !bare.starts_with(kNodeWeb)) return std::nullopt;
  const std::string_view after_prefix = bare.substr(kNodeWeb.size());
  const std::size_t slash = after_prefix.find('/');
  // An empty view means a node address that names no file, while no value means it is not a node
  // address. After the prefix, "K" gives the empty view and "K/art/a.png" gives "art/a.png".
  if (slash == std::string_view::npos) return std::string_view{};
  return after_prefix.substr(slash + 1);
}

Work Work::page(const std::array<std::uint8_t, 32>& key) {
  return Work(Hosted{Media::Page, *ShortText::make(kIndex), key});
}

std::expected<Work, WorkError> Work::bundle(const std::array<std::uint8_t, 32>& key, Media media,
                                            std::string_view file) {
  if (media == Media::Page) {
    if (file != kIndex)
      return std::unexpected(WorkError{WorkError::Kind::PageNotIndex, std::string(file), 0});
    return page(key);
  }
  if (!valid_file(file) || file.size() > ShortText::kMax)
    return std::unexpected(WorkError{WorkError::Kind::NotFile, std::string(file), 0});
  return Work(Hosted{media, *ShortText::make(file), key});
}

// A moved work writes nothing here; its kind number 5 comes from write_moved.
void Work::write(fields::FieldWriter& w) const {
  if (const auto* h = std::get_if<Hosted>(&value_)) {
    w.number(1, static_cast<std::uint8_t>(h->media)).bytes(2, h->key).text(3, h->file.text());
  } else if (const auto* web = std::get_if<Web>(&value_)) {
    w.number(1, 4).text(4, web->address.text());
  }
}

void Work::write_moved(fields::FieldWriter& w) { w.number(1, 5); }

std::expected<Work, DecodeError> Work::read(const fields::Fields& f) {
  using fields::FieldError;
  const auto fail = [](FieldError e) { return std::unexpected(DecodeError{e}); };
  const auto kind = f.number(1);
  if (!kind) return fail(kind.error());
  if (!*kind) return fail(FieldError{FieldError::Kind::Missing, 1});
  // Checked before the narrowing below, which would turn 260 into 4 and read it as a web work.
  if (**kind >= 256) return fail(FieldError{FieldError::Kind::Malformed, 1});
  const auto number = static_cast<std::uint8_t>(**kind);
  if (number <= 3) {
    const auto key = f.get(2);
    if (!key) return fail(FieldError{FieldError::Kind::Missing, 2});
    // The size must be exact, since the copy below fills a fixed array of 32 bytes.
    if (key->size() != 32) return fail(FieldError{FieldError::Kind::Malformed, 2});
    const auto file = f.text(3);
    if (!file) return fail(file.error());
    if (!*file) return fail(FieldError{FieldError::Kind::Missing, 3});
    std::array<std::uint8_t, 32> raw;
    std::copy(key->begin(), key->end(), raw.begin());
    // bundle applies its file rules again, so a stored page whose file is not index.html comes
    // back as a WorkError.
    auto work = bundle(raw, static_cast<Media>(number), **file);
    if (!work) return std::unexpected(DecodeError{work.error()});
    return std::move(*work);
  }
  if (number == 4) {
    const auto text = f.text(4);
    if (!text) return fail(text.error());
    if (!*text) return fail(FieldError{FieldError::Kind::Missing, 4});
    auto address = WebAddress::from_str(**text);
    if (!address) return std::unexpected(DecodeError{address.error()});
    return web(std::move(*address));
  }
  if (number == 5) return moved();
  return std::unexpected(DecodeError{WorkError{WorkError::Kind::UnknownKind, {}, number}});
}

// Splits text into plain pieces and web addresses that, joined in order, give the text back. An
// address followed by ". Ok" ends before the dot, and ". Ok" becomes the next plain piece.
std::vector<TextPiece> split_addresses(std::string_view text) {
  // Trailing characters that end a sentence rather than an address.
  constexpr std::string_view kTrailing = ".,;:!?)]}'\"*~_|^`";
  std::vector<TextPiece> pieces;
  std::size_t plain = 0;   // where the next plain piece starts
  std::size_t search = 0;  // where the next candidate is looked for
  // The next occurrence of each prefix at or after search, found again only
  // once search has passed it, so that long texts stay linear.
  std::size_t secure = text.find("https://");
  std::size_t insecure = text.find("http://");
  while (search < text.size()) {
    // npos is never less than search, so a prefix that has run out is not looked for again; min
    // below passes over it for the same reason.
    if (secure < search) secure = text.find("https://", search);
    if (insecure < search) insecure = text.find("http://", search);
    const std::size_t start = std::min(secure, insecure);
    if (start == std::string_view::npos) break;
    std::size_t end = start;
    while (end < text.size()) {
      const auto decoded = base::decode_utf8(text, end);
      if (!decoded) {
        // A byte that does not decode is stepped over and stays in the candidate, so the loop
        // still moves on.
        ++end;
        continue;
      }
      if (base::is_white_space(decoded->code_point)) break;
      end += decoded->length;
    }
    std::string_view candidate = text.substr(start, end - start);
    while (!candidate.empty() && kTrailing.find(candidate.back()) != std::string_view::npos)
      candidate.remove_suffix(1);
    // A refused candidate leaves plain where it was, so its text joins the next plain piece. After
    // an accepted one, plain starts at the trailing characters that were cut off.
    if (auto address = WebAddress::from_str(candidate)) {
      if (start > plain) pieces.emplace_back(text.substr(plain, start - plain));
      pieces.emplace_back(std::move(*address));
      plain = start + candidate.size();
    }
    // Goes past the whole candidate, so a second prefix inside an address, as in its query, starts
    // no address of its own. end is greater than start, so each turn makes progress.
    search = end;
  }
  if (plain < text.size()) pieces.emplace_back(text.substr(plain));
  return pieces;
}

}  // namespace orvale::catalog::work
