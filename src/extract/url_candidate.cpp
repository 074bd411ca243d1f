#include "extract/url_candidate.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "extract/detail/plain_link.hpp"
#include "extract/extract_settings.hpp"

namespace zelvo::extract {

namespace {

// What clings to the start of a link as written in prose.
constexpr std::string_view kLeadingPunctuation = "\"'),.>]";

// ASCII characters that end a link's sentence or markup rather than the
// link: quotes, closing brackets, sentence marks, markdown's "*" and "`".
constexpr std::string_view kTrailingAsciiPunctuation = "\"'),.>]};:!?*`";

// A set of ASCII characters, looked up by code: a link's ends are tested
// without searching the lists above.
using AsciiSet = std::array<bool, 0x80>;

constexpr AsciiSet ascii_set(std::string_view members) {
  AsciiSet set{};
  for (char c : members) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// A possessive written with a curly apostrophe ("the link’s path"): the
// apostrophe is no mark that ends the link pattern's match, so it comes
// with it.
constexpr std::string_view kCurlyPossessive = "\u2019s";

constexpr AsciiSet kLeadingSet = ascii_set(kLeadingPunctuation);
constexpr AsciiSet kTrailingAsciiSet = ascii_set(kTrailingAsciiPunctuation);

bool is_leading_punctuation(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && kLeadingSet[byte];
}

// The last character of a non-empty text, and where it starts.
struct LastCharacter {
  std::size_t offset = 0;
  char32_t code_point = 0;
};

LastCharacter last_character(std::string_view text) {
  if (static_cast<unsigned char>(text.back()) < 0x80) {
    return {text.size() - 1, static_cast<char32_t>(text.back())};
  }
  std::size_t offset = text.size() - 1;
  while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80 &&
         text.size() - offset < 4) {
    --offset;
  }
  const text::DecodedChar decoded = text::decode_at(text, offset);
  if (!decoded.valid || offset + decoded.length != text.size()) {
    return {text.size() - 1, 0xFFFD};
  }
  return {offset, decoded.code_point};
}

bool is_trailing_punctuation(char32_t c) {
  if (c < 0x80) return kTrailingAsciiSet[c];
  return text::is_closing_punctuation(c);
}

// Whether the last character of `link` is a mark that belongs to the word
// before it ("/wiki/ג׳").
bool is_word_mark_at_end(std::string_view link, const LastCharacter& last) {
  if (last.code_point < 0x80 || last.offset == 0) return false;
  const LastCharacter before = last_character(link.substr(0, last.offset));
  return text::is_word_mark_after(before.code_point, last.code_point);
}

std::size_t count_of(std::string_view text, char32_t c) {
  std::string encoded;
  text::append_utf8(encoded, c);
  std::size_t count = 0;
  for (std::size_t at = text.find(encoded); at != std::string_view::npos;
       at = text.find(encoded, at + encoded.size())) {
    ++count;
  }
  return count;
}

// Whether the closing bracket `c` at the end of `link` (which holds it)
// closes one opened inside the link ("/wiki/Conficker_(worm)").
bool closes_bracket_inside(std::string_view link, char32_t c) {
  if (c < 0x80) {
    // The ASCII pairs, counted without encoding or property look-ups.
    const char closing = static_cast<char>(c);
    const char opening = closing == ')' ? '(' : closing == ']' ? '[' : closing == '}' ? '{' : 0;
    return opening != 0 && std::count(link.begin(), link.end(), opening) >=
                               std::count(link.begin(), link.end(), closing);
  }
  const std::optional<char32_t> opening = text::opening_bracket_of(c);
  return opening && count_of(link, *opening) >= count_of(link, c);
}

// Folder names whose "/name/" in a path marks a site asset.
constexpr std::array<std::string_view, 8> kAssetFolders = {
    "wp-content", "wp-includes", "themes", "assets", "static", "images", "img", "fonts",
};

// Shorter segments, among them the empty ones of "//", are passed over at once.
constexpr std::size_t kShortestAssetFolder =
    std::min_element(kAssetFolders.begin(), kAssetFolders.end(),
                     [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
        ->size();

constexpr std::array<std::string_view, 13> kAssetExtensions = {
    ".css",  ".js",   ".jpg",   ".jpeg", ".png", ".gif", ".svg",
    ".webp", ".woff", ".woff2", ".ttf",  ".ico", ".map",
};

// The host equals a noise host or lies below one ("cdn.schema.org"); a host
// that merely ends with the same letters ("myschema.org") does not.
bool is_noise_host(std::string_view host) {
  return std::any_of(kNoiseHosts.begin(), kNoiseHosts.end(), [host](std::string_view noise) {
    if (ascii::iequals(host, noise)) return true;
    return host.size() > noise.size() && ascii::iends_with(host, noise) &&
           host[host.size() - noise.size() - 1] == '.';
  });
}

bool is_local_host(std::string_view host) {
  return ascii::iequals(host, "localhost") || host == "127.0.0.1";
}

// Whether the path, compared without regard to ASCII case, holds "/name/"
// for an asset folder name. One walk over the segments between slashes, so a
// path full of slashes costs no more than any other.
bool has_asset_folder(std::string_view path) {
  std::size_t slash = path.find('/');
  while (slash != std::string_view::npos) {
    const std::size_t next = path.find('/', slash + 1);
    if (next == std::string_view::npos) return false;
    const std::string_view segment = path.substr(slash + 1, next - slash - 1);
    if (segment.size() >= kShortestAssetFolder &&
        std::any_of(kAssetFolders.begin(), kAssetFolders.end(), [segment](std::string_view folder) {
          return ascii::iequals(segment, folder);
        })) {
      return true;
    }
    slash = next;
  }
  return false;
}

bool is_asset_path(std::string_view path) {
  const auto at_end = [path](std::string_view ext) { return ascii::iends_with(path, ext); };
  return has_asset_folder(path) ||
         std::any_of(kAssetExtensions.begin(), kAssetExtensions.end(), at_end);
}

bool is_indicator_link(std::string_view host, std::string_view path) {
  if (is_local_host(host) || is_noise_host(host)) return false;
  if (path.empty() || path == "/") return false;
  return !is_asset_path(path);
}

// A bare scheme: nothing was left of the link after "://".
bool is_bare_scheme(std::string_view value) { return value == "http://" || value == "https://"; }

}  // namespace

std::string_view trim_url_candidate(std::string_view match) {
  match = text::trim(match);
  while (!match.empty() && is_leading_punctuation(match.front())) match.remove_prefix(1);
  return trim_url_candidate_end(match);
}

std::string_view trim_url_candidate_end(std::string_view match) {
  // ASCII ends first, by table and without decoding.
  while (!match.empty() && static_cast<unsigned char>(match.back()) < 0x80) {
    const auto c = static_cast<unsigned char>(match.back());
    if (c == 's' && match.ends_with(kCurlyPossessive)) {
      match.remove_suffix(kCurlyPossessive.size());
      continue;
    }
    if (!kTrailingAsciiSet[c] || closes_bracket_inside(match, c)) return match;
    match.remove_suffix(1);
  }
  while (!match.empty()) {
    const LastCharacter last = last_character(match);
    if (!is_trailing_punctuation(last.code_point) ||
        closes_bracket_inside(match, last.code_point) || is_word_mark_at_end(match, last)) {
      break;
    }
    match = match.substr(0, last.offset);
  }
  return match;
}

bool is_indicator_url(std::string_view value) {
  if (is_bare_scheme(value)) return false;
  // The host and path tests ignore ASCII case, so the plain form's host and
  // path as written decide as the parser's would.
  if (const std::optional<detail::PlainLinkParts> plain = detail::plain_link_parts(value)) {
    return is_indicator_link(plain->host, plain->path);
  }
  const std::optional<Url> url = Url::parse(value);
  if (!url) return true;
  return is_indicator_link(url->hostname(), url->pathname());
}

}  // namespace zelvo::extract
