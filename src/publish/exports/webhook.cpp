/*
 * Builds and sends the webhook push. collect_webhook_iocs reads windowed IP and digest rows into
 * WebhookIoc records, webhook_document serialises them into one JSON object, parse_webhook_headers
 * checks the command-line header entries, and push_webhook posts the document with those headers.
 * The anonymous helpers check names against the HTTP token characters and values for control
 * characters, and pair a status code with its reason phrase for the error message.
 */
#include "publish/exports/webhook.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"
#include "common/text/text.hpp"
#include "publish/reports/window_query.hpp"

namespace zelvo::publish {
namespace {

// RFC 9110 token characters.
bool is_token_char(unsigned char c) {
  // Digits, then ASCII letters, then the punctuation set that an HTTP token allows.
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view name) {
  if (name.empty()) return false;
  for (const unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool has_control_char(std::string_view value) {
  for (const unsigned char c : value) {
    // Tab is the only C0 control allowed, and DEL is rejected too, so a CR or LF cannot end the
    // header line early inside the request.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

std::string status_with_phrase(int status) {
  const std::string_view phrase = http::reason_phrase(status);
  // For example, 500 gives "500 Internal Server Error", and a code whose phrase is empty gives
  // "<code> <unknown status code>".
  return fmt::format("{} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

}  // namespace

std::vector<WebhookIoc> collect_webhook_iocs(db::Connection& conn, const ExportWindow& window) {
  // The column order here fixes the indices read below: 0 type, 1 value, 2 source, 3 title, 4
  // published_at.
  auto rows =
      prepare_window_iocs(conn, "i.type, i.value, it.source, it.title, it.published_at", window);
  std::vector<WebhookIoc> iocs;
  while (rows.step()) {
    // The designated initialisers follow the struct's member order, which is not the column order,
    // so each index is mapped by name.
    iocs.push_back({.published_at = rows.column_text(4),
                    .source = rows.column_text(2),
                    .title = rows.column_text(3),
                    .type = rows.column_text(0),
                    .value = rows.column_text(1)});
  }
  return iocs;
}

std::string webhook_document(const std::vector<WebhookIoc>& iocs) {
  nlohmann::json list = nlohmann::json::array();
  for (const WebhookIoc& ioc : iocs) {
    list.push_back({{"published_at", ioc.published_at},
                    {"source", ioc.source},
                    {"title", ioc.title},
                    {"type", ioc.type},
                    {"value", ioc.value}});
  }
  const nlohmann::json document = {{"iocs", std::move(list)}};
  return dump_json(document);
}

http::HeaderList parse_webhook_headers(const std::vector<std::string>& entries,
                                       std::string_view origin) {
  http::HeaderList headers;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const std::string_view entry = entries[index];
    const auto colon = entry.find(':');
    // An entry without a colon is skipped without an error.
    if (colon == std::string_view::npos) continue;
    // The entry is split at its first colon only, so "Authorization: Bearer a:b" yields the value
    // "Bearer a:b".
    const std::string_view name = text::trim(entry.substr(0, colon));
    const std::string_view value = text::trim(entry.substr(colon + 1));
    // Each message gives `origin` and a 1-based position, never the entry's text.
    if (name.empty()) {
      throw WebhookHeaderError(
          fmt::format("{} number {} has no header name before ':'", origin, index + 1));
    }
    if (!is_token(name)) {
      throw WebhookHeaderError(
          fmt::format("{} number {}: the name before ':' is not a valid HTTP header name "
                      "(letters, digits and !#$%&'*+-.^_`|~ only)",
                      origin, index + 1));
    }
    if (has_control_char(value)) {
      throw WebhookHeaderError(fmt::format("{} number {} ({}): the value holds a control character",
                                           origin, index + 1, name));
    }
    headers.emplace_back(name, value);
  }
  return headers;
}

void push_webhook(const http::Client& client, std::string_view url, std::string_view document,
                  const http::HeaderList& headers) {
  http::ClientOptions options = client.options();
  // A copy of the client's options with redirects disabled, so the headers go only to `url`; a
  // redirect answer is then not 2xx and throws below.
  options.max_redirects = 0;
  const http::Response response =
      http::Client(std::move(options)).post_json(url, document, headers);
  if (response.is_success()) return;
  // The receiver's response body is appended after the status and its phrase.
  throw WebhookStatusError(fmt::format("webhook POST failed: {} {}",
                                       status_with_phrase(response.status()), response.text()));
}

}  // namespace zelvo::publish
