#pragma once
// One HTTP response as the client returns it, with the standard reason
// phrases (libcurl has none, and HTTP/2 sends none).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo::http {

// Header fields in the order received (names as sent, values without
// surrounding white space).
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "Not Found" for 404; empty for a code without a standard phrase.
std::string_view reason_phrase(int status);

// "404 Not Found"; only the number for a code without a standard phrase.
std::string status_text(int status);

// A Retry-After value as whole seconds: every byte a tab or 0x20-0x7E, and
// the whole value an unsigned decimal number that fits 64 bits, with at most
// one leading '+'. HTTP dates, fractions, signs alone and spaces give nothing.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

class Response {
 public:
  Response(int status, HeaderList headers, std::string body, std::string url);

  int status() const noexcept { return status_; }
  bool is_success() const noexcept { return status_ >= 200 && status_ <= 299; }
  // "429 Too Many Requests".
  std::string status_text() const { return http::status_text(status_); }

  const HeaderList& headers() const noexcept { return headers_; }
  // The first field named `name`, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  std::optional<std::uint64_t> retry_after_seconds() const;

  // The body bytes, after content decoding (gzip, br, deflate).
  const std::string& body() const noexcept { return body_; }
  // The body as UTF-8, decoded from the charset of the Content-Type header
  // (UTF-8 when none is declared or it is unknown; bad bytes become U+FFFD).
  // A response used up this way hands its body over when it already is
  // that text.
  std::string text() const&;
  std::string text() &&;

  // The URL that answered, after redirects.
  const std::string& url() const noexcept { return url_; }

 private:
  std::string charset_label() const;

  int status_;
  HeaderList headers_;
  std::string body_;
  std::string url_;
};

}  // namespace zelvo::http
