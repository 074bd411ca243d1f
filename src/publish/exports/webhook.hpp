#pragma once
// The webhook push of `auto-export`: the recent IP address and digest
// indicators as one compact JSON document, posted to a URL with extra
// headers given on the command line.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/http/http_client.hpp"
#include "publish/reports/report_window.hpp"

namespace zelvo::publish {

// One indicator of the document; a NULL column is the empty text.
struct WebhookIoc {
  std::string published_at;
  std::string source;
  std::string title;
  std::string type;
  std::string value;

  bool operator==(const WebhookIoc&) const = default;
};

// The ip, md5, sha1 and sha256 indicators of the items within the window,
// newest item first (the rows of the IOC file of auto-export). A database
// error is thrown.
std::vector<WebhookIoc> collect_webhook_iocs(db::Connection& conn, const ExportWindow& window);

// {"iocs":[{"published_at":...,"source":...,"title":...,"type":...,"value":...},...]}
// compact, every member a string, invalid UTF-8 written as U+FFFD.
std::string webhook_document(const std::vector<WebhookIoc>& iocs);

// A --webhook-header value that cannot be sent. The message gives the
// value's position but never its text, which may carry a token.
class WebhookHeaderError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The request headers of --webhook-header values, in order: each value is
// split at its first ':', name and value trimmed of white space at both ends.
// A value without ':' adds nothing. A name that is not an HTTP token (an
// empty one included) or a value holding a control character other than tab
// throws WebhookHeaderError, whose message names the value as `origin`
// "number" and its position.
http::HeaderList parse_webhook_headers(const std::vector<std::string>& entries,
                                       std::string_view origin = "--webhook-header");

// The failure of a push that the receiver answered outside 200-299:
// "webhook POST failed: 500 Internal Server Error <body>", the phrase
// "<unknown status code>" for a code without one.
class WebhookStatusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// POSTs `document` as application/json with `headers` added, with the
// settings of `client` but following no redirect (so the headers reach no
// other host). A 2xx answer is success; any other throws WebhookStatusError;
// a transport failure throws the client's http::Error.
void push_webhook(const http::Client& client, std::string_view url, std::string_view document,
                  const http::HeaderList& headers);

}  // namespace zelvo::publish
