#include "extract/indicator_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/core/console_text.hpp"
#include "common/text/ascii.hpp"
#include "common/text/hidden_characters.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "common/url/url.hpp"
#include "extract/ipv4_text.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kShownValueBytes = 80;

std::string longer_than(std::size_t cap) { return fmt::format("longer than {} bytes", cap); }
std::string not_valid(std::string_view type) { return fmt::format("not a valid {}", type); }

// ---------------------------------------------------------------- characters

// A blank or a visible ASCII character: never refused, never decoded.
bool is_plain_ascii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// Whether all eight bytes of `word` are plain ASCII: none has its high bit
// set, none is below the blank, none is DEL. Found values are nearly always
// plain, so they are passed over eight bytes at a time.
bool is_plain_ascii_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  const std::uint64_t below_blank = (word - kOnes * 0x20) & ~word;
  const std::uint64_t del = word ^ (kOnes * 0x7F);
  const std::uint64_t is_del = (del - kOnes) & ~del;
  return ((word | below_blank | is_del) & kHigh) == 0;
}

// The offset of the first byte from `offset` on that is not plain ASCII.
std::size_t skip_plain_ascii(std::string_view text, std::size_t offset) {
  while (offset + 8 <= text.size()) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + offset, sizeof word);
    if (!is_plain_ascii_word(word)) break;
    offset += 8;
  }
  while (offset < text.size() && is_plain_ascii(static_cast<unsigned char>(text[offset]))) {
    ++offset;
  }
  return offset;
}

bool is_bidi_control(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

// Why no value may hold `c`, or nothing when one may.
std::optional<std::string_view> character_reason(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return "control character";
  if (is_bidi_control(c)) return "bidirectional control";
  const auto hidden = text::hidden_character_kind(c);
  if (!hidden) return std::nullopt;
  switch (*hidden) {
    case text::HiddenKind::Format:
      return "format character";
    case text::HiddenKind::LineBreak:
      return "line or paragraph separator";
    case text::HiddenKind::Space:
      return "non-ASCII space";
  }
  return std::nullopt;
}

struct RefusedCharacter {
  std::size_t offset = 0;
  std::string_view reason;
};

// The first character no value may hold. Printable ASCII is passed over
// without decoding; only other bytes are decoded.
std::optional<RefusedCharacter> find_refused_character(std::string_view text) {
  for (std::size_t offset = skip_plain_ascii(text, 0); offset < text.size();
       offset = skip_plain_ascii(text, offset)) {
    const text::DecodedChar decoded = text::decode_at(text, offset);
    if (!decoded.valid) return RefusedCharacter{offset, "not UTF-8 text"};
    if (const auto reason = character_reason(decoded.code_point)) {
      return RefusedCharacter{offset, *reason};
    }
    offset += decoded.length;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- shapes

bool all_hex(std::string_view text) { return std::ranges::all_of(text, ascii::is_hex_digit); }
bool all_digits(std::string_view text) { return std::ranges::all_of(text, ascii::is_digit); }

// `value` without its "/prefix", or nothing when the prefix is not a number
// of at most `max_bits`. A value without "/" comes back whole.
std::optional<std::string_view> without_prefix(std::string_view value, int max_bits) {
  const std::size_t slash = value.find('/');
  if (slash == std::string_view::npos) return value;
  const std::string_view prefix = value.substr(slash + 1);
  if (prefix.empty() || prefix.size() > 3 || !all_digits(prefix)) return std::nullopt;
  int bits = 0;
  for (char digit : prefix) bits = bits * 10 + (digit - '0');
  if (bits > max_bits) return std::nullopt;
  return value.substr(0, slash);
}

// Groups of one to four hex digits separated by ":", at most one "::", the
// last group possibly a dotted quad.
bool is_ipv6_address(std::string_view value) {
  if (value.size() < 2 || value.size() > 45 || value.find(':') == std::string_view::npos) {
    return false;
  }
  const std::size_t elided = value.find("::");
  if (elided != std::string_view::npos && value.find("::", elided + 1) != std::string_view::npos) {
    return false;
  }
  std::size_t groups = 0;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(':', start), value.size());
    const std::string_view group = value.substr(start, end - start);
    const bool last = end == value.size();
    if (last && group.find('.') != std::string_view::npos) {
      if (!parse_dotted_quad(group, LeadingZeros::Allowed)) return false;
      groups += 2;
    } else if (!group.empty()) {
      if (group.size() > 4 || !all_hex(group)) return false;
      ++groups;
    }
    start = end + 1;
  }
  return elided != std::string_view::npos ? groups < 8 : groups == 8;
}

bool is_ip_shape(std::string_view value) {
  if (const auto v4 = without_prefix(value, 32);
      v4 && parse_dotted_quad(*v4, LeadingZeros::Allowed)) {
    return true;
  }
  const auto v6 = without_prefix(value, 128);
  return v6 && is_ipv6_address(*v6);
}

bool is_cve_shape(std::string_view value) {
  if (value.size() < 13 || !ascii::istarts_with(value, "CVE-") || value[8] != '-') return false;
  return all_digits(value.substr(4, 4)) && all_digits(value.substr(9));
}

bool is_domain_character(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '_' || c == '*' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// An empty label anywhere but after a final dot ("a..b", ".a", ".").
bool has_empty_label(std::string_view domain) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  return domain.empty() || domain.front() == '.' || domain.back() == '.' ||
         domain.find("..") != std::string_view::npos;
}

// The longest DNS label, in bytes of its ASCII form.
constexpr std::size_t kMaxLabelBytes = 63;

bool has_long_label(std::string_view ascii_domain) {
  std::size_t label = 0;
  for (char c : ascii_domain) {
    label = c == '.' ? 0 : label + 1;
    if (label > kMaxLabelBytes) return true;
  }
  return false;
}

bool has_variation_selector(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const text::DecodedChar decoded = text::decode_at(text, at);
    if (text::is_variation_selector(decoded.code_point)) return true;
    at += decoded.length;
  }
  return false;
}

// `domain` as DNS sees it: its IDNA form for a name with non-ASCII
// characters. Nothing when that form cannot be made, or when it has other
// labels than the name as written (a full-width or ideographic dot would
// become a label break; a variation selector would vanish).
std::optional<std::string> ascii_form(std::string_view domain) {
  if (ascii::is_ascii_text(domain)) return std::string(domain);
  if (has_variation_selector(domain)) return std::nullopt;
  std::optional<std::string> mapped = idna_domain_to_ascii(domain);
  if (!mapped || std::ranges::count(*mapped, '.') != std::ranges::count(domain, '.')) {
    return std::nullopt;
  }
  return mapped;
}

std::optional<std::string> domain_refusal(std::string_view value) {
  if (!std::ranges::all_of(value, is_domain_character) || has_empty_label(value)) {
    return not_valid("domain");
  }
  const std::optional<std::string> ascii = ascii_form(value);
  if (!ascii || has_long_label(*ascii)) return not_valid("domain");
  if (ascii->size() > kMaxDomainBytes) return longer_than(kMaxDomainBytes);
  return std::nullopt;
}

// A local part and, after the last "@", a domain of at least two labels that
// passes the domain check; the length counts the domain in its IDNA form.
std::optional<std::string> email_refusal(std::string_view value) {
  const std::size_t at = value.rfind('@');
  if (at == std::string_view::npos || at == 0) return not_valid("email");
  const std::string_view local = value.substr(0, at);
  const std::string_view domain = value.substr(at + 1);
  if (local.find_first_of(" @") != std::string_view::npos) return not_valid("email");
  const std::string_view named =
      domain.ends_with('.') ? domain.substr(0, domain.size() - 1) : domain;
  if (named.find('.') == std::string_view::npos) return not_valid("email");
  if (const auto why = domain_refusal(domain)) {
    return why->starts_with("longer") ? longer_than(kMaxEmailBytes) : not_valid("email");
  }
  if (at + 1 + ascii_form(domain)->size() > kMaxEmailBytes) return longer_than(kMaxEmailBytes);
  return std::nullopt;
}

// The host of a URL as written: after the scheme and "//", before the
// path, without the user part and the port. A URL that does not write "//"
// (the parser reads "https:\\host" and "https:host" too) has none.
std::string_view written_host(std::string_view value, std::size_t scheme_bytes) {
  std::string_view rest = value.substr(scheme_bytes + 1);
  if (!rest.starts_with("//")) return {};
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const std::size_t user = rest.rfind('@'); user != std::string_view::npos) {
    rest.remove_prefix(user + 1);
  }
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  return rest;
}

// Schemes whose URL holds its content or code in itself and names no place.
bool is_inline_content_scheme(std::string_view scheme) {
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

// A file URL that names a file on the machine that reads it:
// "file:///C:/x.exe", "file://localhost/etc/passwd" (whose host the parser
// leaves empty); "file://" alone names none.
bool is_local_file(const Url& url) {
  return url.scheme() == "file" && url.host_kind() == HostKind::Empty && url.pathname() != "/";
}

// Whether `value` names its host after "//" ("ldap://host/..."), as every
// URL of an http, https, ws, wss, ftp or file scheme must.
bool needs_host(const Url& url, std::string_view value) {
  return url.is_special() || value.substr(url.scheme().size() + 1).starts_with("//");
}

// A URL of any scheme ("ldap://", "rmi://", "tcp://", "smb://", "ws://",
// "irc://" as well as http, https, ftp and file). Refused is what is no URL at
// all: text without a scheme, a one-letter scheme (a drive letter), a blank in
// the value, a javascript:, vbscript: or data: URL, a URL that names no host
// where its scheme needs one (a file URL's host may be empty or localhost), and a host name that
// fails the domain check as written (a host the URL parser maps to other labels, a full-width dot
// read as a label break, is refused as the same name is as a domain).
std::optional<std::string> url_refusal(std::string_view value) {
  if (value.find(' ') != std::string_view::npos) return not_valid("url");
  const std::optional<Url> url = Url::parse(value);
  if (!url || url->scheme().size() < 2 || is_inline_content_scheme(url->scheme())) {
    return not_valid("url");
  }
  if (!needs_host(*url, value)) return std::nullopt;
  const std::optional<HostKind> host = url->host_kind();
  if (is_local_file(*url)) return std::nullopt;
  if (host == HostKind::IPv4 || host == HostKind::IPv6) return std::nullopt;
  if (host != HostKind::Domain && host != HostKind::Opaque) return not_valid("url");
  const std::string_view written = written_host(value, url->scheme().size());
  const bool encoded = host == HostKind::Domain && written.find('%') != std::string_view::npos;
  if (domain_refusal(encoded ? url->hostname() : written)) return not_valid("url");
  return std::nullopt;
}

std::optional<std::string> shape_refusal(std::string_view type, std::string_view value) {
  if (type == "domain") return domain_refusal(value);
  if (type == "email") return email_refusal(value);
  if (type == "url") return url_refusal(value);
  bool fits = true;
  if (type == "ip") fits = is_ip_shape(value);
  if (type == "md5") fits = value.size() == 32 && all_hex(value);
  if (type == "sha1") fits = value.size() == 40 && all_hex(value);
  if (type == "sha256") fits = value.size() == 64 && all_hex(value);
  if (type == "cve") fits = is_cve_shape(value);
  if (!fits) return not_valid(type);
  return std::nullopt;
}

// A cap on the bytes as written, before any character is looked at. Domain
// names and e-mail addresses are measured again in their ASCII form; one
// whose UTF-8 text exceeds four times its cap cannot come under it.
std::size_t written_byte_cap(std::string_view type) {
  if (type == "domain") return 4 * kMaxDomainBytes;
  if (type == "email") return 4 * kMaxEmailBytes;
  return kMaxIndicatorBytes;
}

std::size_t reported_cap(std::string_view type) {
  if (type == "domain") return kMaxDomainBytes;
  if (type == "email") return kMaxEmailBytes;
  return kMaxIndicatorBytes;
}

}  // namespace

std::optional<std::string> indicator_refusal(std::string_view type, std::string_view value) {
  if (value.size() > written_byte_cap(type)) return longer_than(reported_cap(type));
  if (const auto refused = find_refused_character(value)) return std::string(refused->reason);
  return shape_refusal(type, value);
}

std::size_t first_refused_character(std::string_view text) {
  const auto refused = find_refused_character(text);
  return refused ? refused->offset : text.size();
}

std::string refused_indicator_line(std::string_view type, std::string_view value,
                                   std::string_view reason) {
  const std::string_view shown = text::cut_to_bytes(value, kShownValueBytes);
  return fmt::format("skipped {} value {}{}: {}", console_safe(type), console_safe(shown),
                     shown.size() < value.size() ? "..." : "", reason);
}

}  // namespace zelvo::extract
