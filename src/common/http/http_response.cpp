/*
 * Maps HTTP status codes to their standard reason phrases through a sorted table searched by
 * binary search, parses Retry-After values as whole seconds, and implements Response's accessors.
 * Response::header scans the fields case-insensitively and feeds both retry_after_seconds and
 * charset_label, and text decodes the body with the label charset_label finds.
 */
#include "common/http/http_response.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "common/text/ascii.hpp"
#include "common/text/charset.hpp"

namespace zelvo::http {
namespace {

// The phrase views a string literal, so a view returned from reason_phrase stays valid for the
// whole program.
struct Reason {
  int status;
  std::string_view phrase;
};

// The registered status codes and their reason phrases, sorted by code.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view reason_phrase(int status) {
  // lower_bound relies on kReasons staying sorted by status; an entry added out of order breaks
  // lookups. For 306 it lands on 307.
  const auto* found =
      std::lower_bound(std::begin(kReasons), std::end(kReasons), status,
                       [](const Reason& reason, int wanted) { return reason.status < wanted; });
  // Covers codes past the last entry, such as 600, and gaps, such as 306 landing on 307.
  if (found == std::end(kReasons) || found->status != status) return {};
  return found->phrase;
}

std::string status_text(int status) {
  const std::string_view phrase = reason_phrase(status);
  // A code without a phrase, such as 299, gives just "299".
  if (phrase.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, phrase);
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  // Any byte other than a tab or visible ASCII rejects the whole value, before any sign or digit
  // is looked at.
  const bool printable = std::all_of(value.begin(), value.end(),
                                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
  if (!printable) return std::nullopt;
  // Only one '+' is stripped: "++5" fails on the second '+' in the digit loop, and "+" alone
  // becomes empty and fails below.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t seconds = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit that would push the total past 2^64-1. With seconds = 1844674407370955161,
    // digit 5 passes because (max-5)/10 equals seconds, but digit 6 fails because (max-6)/10 is
    // one less.
    if (seconds > (kMax - digit) / 10) return std::nullopt;
    seconds = seconds * 10 + digit;
  }
  return seconds;
}

Response::Response(int status, HeaderList headers, std::string body, std::string url)
    : status_(status), headers_(std::move(headers)), body_(std::move(body)), url_(std::move(url)) {}

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [field, value] : headers_) {
    // The first match wins and later duplicates are ignored. The view points into headers_ and
    // lives as long as this Response.
    if (ascii::iequals(field, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> Response::retry_after_seconds() const {
  const auto value = header("Retry-After");
  // A missing header and an unparseable value both give nullopt, so callers cannot tell them
  // apart.
  if (!value) return std::nullopt;
  return parse_retry_after(*value);
}

std::string Response::charset_label() const {
  const auto content_type = header("Content-Type");
  const auto label = content_type ? charset::from_content_type(*content_type) : std::nullopt;
  // Empty when there is no Content-Type or it names no charset, and text passes that empty label
  // on to charset::decode.
  return label.value_or("");
}

std::string Response::text() const& { return charset::decode(body_, charset_label()); }

// charset_label reads only the headers, so moving body_ into decode is unaffected by argument
// order. This Response's body is left moved-from.
std::string Response::text() && { return charset::decode(std::move(body_), charset_label()); }

}  // namespace zelvo::http
