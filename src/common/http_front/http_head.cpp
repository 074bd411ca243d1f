/*
 * Finds and reads request heads. HeadEndSearch::find scans only the newly arrived bytes for CR LF
 * CR LF and stops at a line feed with no carriage return before it. cut_head turns that result
 * into incomplete, complete, too large or malformed, measured against the byte limit. parse_head
 * splits a complete head into its request line and fields and returns a ParsedHead whose refusal
 * is 400 at the first rule broken. The search keeps its place between calls, so one HeadEndSearch
 * must follow one growing buffer until a complete head or restart().
 */
#include "common/http_front/http_head.hpp"

#include <algorithm>
#include <cstring>

#include "common/text/ascii.hpp"

namespace zelvo::http_front {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// RFC 9110's tchar: the characters of a method or a field name.
bool is_token_char(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// A request target in origin form: "/" then visible characters only.
bool is_origin_target(std::string_view target) {
  return target.starts_with('/') && std::all_of(target.begin(), target.end(), [](char c) {
           return static_cast<unsigned char>(c) > 0x20 && c != 0x7f;
         });
}

// A field value holds no NUL, CR or LF (the other bytes pass through).
bool is_field_value(std::string_view value) {
  return value.find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos;
}

// Optional white space (space and tab) off both ends.
std::string_view trim_ows(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A refused head carries an empty request; only its refusal is set.
constexpr ParsedHead refused() { return {.refusal = 400}; }

}  // namespace

std::size_t HeadEndSearch::find(std::string_view buffer) {
  if (bare_line_feed_) return std::string_view::npos;
  // Backs up three bytes so that an end begun in the last read is still seen. For example, with
  // "GET / HTTP/1.1\r\n\r" (17 bytes) already searched, a read adding "\n" restarts at 14. It
  // passes the LF at 15 and finds the one at 17, returning 14.
  std::size_t at = searched_ >= kHeadEnd.size() ? searched_ - (kHeadEnd.size() - 1) : 0;
  // Recorded before the scan, so the next call starts near the end of this buffer whether or not
  // this call finds anything.
  searched_ = buffer.size();
  for (;;) {
    const void* found =
        at < buffer.size() ? std::memchr(buffer.data() + at, '\n', buffer.size() - at) : nullptr;
    if (!found) return std::string_view::npos;
    const auto lf = static_cast<std::size_t>(static_cast<const char*>(found) - buffer.data());
    // Every LF must follow a CR. The flag stays set until restart(), so later calls return npos at
    // once.
    if (lf == 0 || buffer[lf - 1] != '\r') {
      bare_line_feed_ = true;
      return std::string_view::npos;
    }
    // Only an LF at offset 3 or later can close "\r\n\r\n", so lf - 3 never underflows.
    if (lf >= 3 && buffer.substr(lf - 3, kHeadEnd.size()) == kHeadEnd) {
      // The caller takes the head off, so the next head is searched from the start of what
      // remains.
      searched_ = 0;
      return lf - 3;
    }
    at = lf + 1;
  }
}

HeadCut cut_head(std::string_view buffer, HeadEndSearch& search, std::size_t max_head_bytes) {
  const std::size_t end = search.find(buffer);
  // A bare line feed is checked before size, so a long head holding one is refused as malformed,
  // not as too large.
  if (search.bare_line_feed()) return {.kind = HeadCut::Kind::malformed};
  const std::size_t size = end == std::string_view::npos ? buffer.size() : end + kHeadEnd.size();
  // An unfinished head is measured by all bytes so far, so an over-long one is refused before its
  // end arrives. With a limit of 16384, a head whose blank line ends at byte 16384 passes; one
  // byte more gives 431.
  if (size > max_head_bytes) return {.kind = HeadCut::Kind::too_large};
  if (end == std::string_view::npos) return {};
  return {.kind = HeadCut::Kind::complete, .head_size = size};
}

ParsedHead parse_head(std::string_view head) {
  ParsedHead parsed;
  const std::size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  // method SP request-target SP HTTP-version, one space each.
  const std::size_t first = line.find(' ');
  const std::size_t last = line.rfind(' ');
  // With fewer than two spaces there is no separate target and version.
  if (first == std::string_view::npos || first == last) return refused();
  const std::string_view method = line.substr(0, first);
  // Any extra space lands in the target, which refuses spaces, so only two single spaces pass. An
  // empty target fails on its leading slash.
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const std::string_view version = line.substr(last + 1);
  if (!is_token(method) || !is_origin_target(target)) return refused();
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused();
  parsed.request.method = std::string(method);
  parsed.request.target = std::string(target);
  const bool http10 = version == "HTTP/1.0";
  parsed.keep_alive = !http10;
  std::optional<std::string_view> content_length;
  // Without a CR LF the head is only the request line and has no fields.
  std::size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view field = head.substr(at, end - at);
    at = end + 2;
    // Empty lines, such as one left by a trailing CR LF, are skipped.
    if (field.empty()) continue;
    // No white space before the colon, none before the name (obsolete
    // line folding), and the name a token.
    const std::size_t colon = field.find(':');
    // A space before the colon, or at the start of the line, makes the name no token.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon))) return refused();
    const std::string_view raw_value = field.substr(colon + 1);
    // A lone CR inside a line reaches this check, since lines are split only at CR LF.
    if (!is_field_value(raw_value)) return refused();
    const std::string name = ascii::to_lower(field.substr(0, colon));
    const std::string_view value = trim_ows(raw_value);
    if (name == "authorization") {
      // A second Authorization refuses the head rather than choosing one of the two.
      if (parsed.request.authorization) return refused();
      parsed.request.authorization = std::string(value);
    } else if (name == "accept") {
      // Repeated Accept fields are joined with commas into one list.
      parsed.request.accept = parsed.request.accept
                                  ? *parsed.request.accept + "," + std::string(value)
                                  : std::string(value);
    } else if (name == "connection") {
      const std::string lower = ascii::to_lower(value);
      // These are substring matches. Any value containing "close" ends keep-alive, and for
      // HTTP/1.0 the keep-alive test runs after it.
      if (lower.find("close") != std::string::npos) parsed.keep_alive = false;
      if (http10 && lower.find("keep-alive") != std::string::npos) parsed.keep_alive = true;
    } else if (name == "content-length") {
      // Digits only, and the same length each time it is given: where
      // requests end must not depend on which copy a reader believes.
      if (value.empty() || !std::all_of(value.begin(), value.end(), ascii::is_digit) ||
          (content_length && *content_length != value)) {
        // The values are compared as text, so "05" after "5" is refused even though both are the
        // same number.
        return refused();
      }
      content_length = value;
      // Only a non-zero length marks a body, so "000" sets none.
      if (value.find_first_not_of('0') != std::string_view::npos) parsed.has_body = true;
    } else if (name == "transfer-encoding") {
      // Any Transfer-Encoding marks a body, whatever its value.
      parsed.has_body = true;
    }
  }
  return parsed;
}

}  // namespace zelvo::http_front
