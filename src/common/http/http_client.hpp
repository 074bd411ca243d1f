#pragma once
// The HTTP client every network operation goes through (libcurl underneath):
// one user agent, one total time limit per request, an optional stall limit
// (no byte for a while ends a request however long it may run), gzip/br/deflate
// advertised and decoded, bounded redirects over http and https only, and a
// cap on the body size. A Client is a small value; its const methods may be
// called from many threads at once.

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/http/http_response.hpp"

namespace zelvo::http {

enum class ErrorKind {
  timed_out,           // the total time limit or the stall limit ran out
  resolve,             // the host name did not resolve
  connect,             // no connection could be made
  tls,                 // TLS handshake or certificate failure
  too_many_redirects,  // more redirects than allowed
  protocol_refused,    // a scheme other than http or https, also as a redirect target
  body_too_large,      // the body went past the size cap
  invalid_request,     // a URL or header that cannot be sent
  http_status,         // a status the caller does not accept (see status_error)
  transfer,            // any other failure while sending or receiving
};

// A failed exchange. The message names what failed and the URL without its
// user information; query parameters passed separately are not shown.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const noexcept { return kind_; }

 private:
  ErrorKind kind_;
};

// `url` as messages show it: without the user name and password of its
// authority ("https://user:secret@host/x" gives "https://host/x").
std::string url_without_credentials(std::string_view url);

// "HTTP 503 Service Unavailable for https://example.org/feed".
Error status_error(int status, std::string_view url);

inline constexpr std::size_t kDefaultMaxBodyBytes = 32 * 1024 * 1024;

struct ClientOptions {
  std::string user_agent;
  // Total limit for one request: connecting, sending, redirects and reading
  // the whole body. Zero means no limit.
  std::chrono::milliseconds timeout{0};
  // Stall limit: a request ends when no byte arrives for this long, or when
  // its connection is not made within it; a slow transfer that keeps moving
  // runs on. Zero means none.
  std::chrono::milliseconds stall_limit{0};
  // Zero: a redirect is not followed; its own answer is returned.
  long max_redirects = 10;
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

// Name-value pairs for query strings and form bodies, in order.
using Params = std::vector<std::pair<std::string, std::string>>;

class Client {
 public:
  explicit Client(ClientOptions options);

  const ClientOptions& options() const noexcept { return options_; }

  // GET `url` with `query` appended (percent-encoded) and extra headers.
  Response get(std::string_view url, const HeaderList& headers = {},
               const Params& query = {}) const;
  // POST an application/x-www-form-urlencoded body.
  Response post_form(std::string_view url, const Params& fields,
                     const HeaderList& headers = {}) const;
  // POST an application/json body.
  Response post_json(std::string_view url, std::string_view json,
                     const HeaderList& headers = {}) const;

 private:
  ClientOptions options_;
};

// `url` with `query` appended as name=value pairs joined by '&' (before any
// fragment), each percent-encoded except the unreserved characters.
std::string append_query(std::string_view url, const Params& query);
// The application/x-www-form-urlencoded text of `fields`.
std::string form_encode(const Params& fields);
// `text` with every byte but the unreserved characters (letters, digits,
// "-", ".", "_", "~") percent-encoded: one path segment or query value,
// whatever it holds ("." and ".." alone remain dot segments).
std::string percent_encode(std::string_view text);

}  // namespace zelvo::http
