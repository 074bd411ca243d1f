#include "common/http/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "common/text/ascii.hpp"

namespace zelvo::http {
namespace {

constexpr const char* kAcceptedEncodings = "gzip, br, deflate";
constexpr const char* kAllowedProtocols = "http,https";

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw Error(ErrorKind::transfer, "libcurl could not be initialised");
    }
  });
}

// The sockets of one easy handle's connections, opened and closed through
// the callbacks below, so the stall watch can ask the kernel how many bytes
// arrived on them: libcurl's own counters leave out the status line, the
// header lines until each ends and the chunk framing.
using HandleSockets = std::vector<curl_socket_t>;

curl_socket_t open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  const curl_socket_t socket =
      ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket != CURL_SOCKET_BAD) static_cast<HandleSockets*>(user)->push_back(socket);
  return socket;
}

int close_socket(void* user, curl_socket_t socket) {
  auto& sockets = *static_cast<HandleSockets*>(user);
  std::erase(sockets, socket);
  return ::close(socket);
}

// Bytes received on the handle's connections so far (a socket that is no
// TCP one counts none).
curl_off_t bytes_arrived(const HandleSockets& sockets) {
  curl_off_t arrived = 0;
  for (const curl_socket_t socket : sockets) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
        length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) {
      arrived += static_cast<curl_off_t>(info.tcpi_bytes_received);
    }
  }
  return arrived;
}

// One easy handle per thread, reset before each request: requests on the
// same thread reuse its connections, and no handle is shared between threads.
// A connection's sockets are opened and closed through the handle's own list
// (libcurl keeps the callbacks of the request that made the connection).
class ThreadHandle {
 public:
  ThreadHandle() : handle_(curl_easy_init()) {}
  ~ThreadHandle() { curl_easy_cleanup(handle_); }  // closes the sockets through the list
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  static ThreadHandle& fresh() {
    thread_local ThreadHandle handle;
    if (handle.handle_ == nullptr) throw Error(ErrorKind::transfer, "libcurl handle unavailable");
    curl_easy_reset(handle.handle_);
    curl_easy_setopt(handle.handle_, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(handle.handle_, CURLOPT_OPENSOCKETDATA, &handle.sockets_);
    curl_easy_setopt(handle.handle_, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
    curl_easy_setopt(handle.handle_, CURLOPT_CLOSESOCKETDATA, &handle.sockets_);
    return handle;
  }

  CURL* curl() const { return handle_; }
  const HandleSockets& sockets() const { return sockets_; }

 private:
  HandleSockets sockets_;
  CURL* handle_;
};

struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, HeaderListFree>;

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos ||
         text.find('\0') != std::string_view::npos;
}

std::string duration_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

CurlHeaders build_headers(const HeaderList& headers, std::string_view url) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value) ||
        name.find(':') != std::string::npos) {
      curl_slist_free_all(list);
      throw Error(ErrorKind::invalid_request, fmt::format("invalid request header '{}' ({})", name,
                                                          url_without_credentials(url)));
    }
    curl_slist* grown = curl_slist_append(list, fmt::format("{}: {}", name, value).c_str());
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw std::bad_alloc();
    }
    list = grown;
  }
  return CurlHeaders(list);
}

using SteadyClock = std::chrono::steady_clock;

// What one transfer collects through the callbacks.
struct Transfer {
  std::size_t max_body_bytes = 0;
  bool body_too_large = false;
  std::string body;
  HeaderList headers;
  // The stall watch: when a byte last moved, and how many had by then, on
  // the handle's connections (every byte received) and through libcurl.
  std::chrono::milliseconds stall_limit{0};
  const HandleSockets* sockets = nullptr;
  SteadyClock::time_point started = SteadyClock::now();
  SteadyClock::time_point last_moved = started;
  curl_off_t bytes_moved = 0;
  bool stalled = false;
};

// Room for the body a Content-Length announces (within the cap), so a large
// body is not copied again each time it outgrows its buffer. The length is
// only a hint: the body read is what counts.
void reserve_announced_body(Transfer& transfer, const std::pair<std::string, std::string>& field) {
  if (!ascii::iequals(field.first, "Content-Length")) return;
  std::size_t length = 0;
  const std::string& value = field.second;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (error != std::errc() || end != value.data() + value.size()) return;
  transfer.body.reserve(std::min(length, transfer.max_body_bytes));
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.last_moved = SteadyClock::now();
  const std::size_t length = size * count;
  if (length > transfer.max_body_bytes - transfer.body.size()) {
    transfer.body_too_large = true;
    return 0;  // a short write makes libcurl stop with CURLE_WRITE_ERROR
  }
  transfer.body.append(data, length);
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.last_moved = SteadyClock::now();
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: the response of a redirect or an interim 1xx ends.
    transfer.headers.clear();
    transfer.body.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.headers.emplace_back(ascii::trim(line.substr(0, colon)),
                                  ascii::trim(line.substr(colon + 1)));
    reserve_announced_body(transfer, transfer.headers.back());
  }
  return line.size();
}

// Called by libcurl about once a second, and whenever bytes move: ends the
// transfer once nothing has moved for the stall limit. Every byte received
// counts (the status line, a header line as it trickles in, chunk framing),
// and bodies and header lines mark movement as they arrive too, so a slow
// but steady answer runs on.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto& transfer = *static_cast<Transfer*>(user);
  const auto now = SteadyClock::now();
  const curl_off_t moved = received + sent + bytes_arrived(*transfer.sockets);
  if (moved != transfer.bytes_moved) {
    transfer.bytes_moved = moved;
    transfer.last_moved = now;
    return 0;
  }
  if (now - transfer.last_moved < transfer.stall_limit) return 0;
  transfer.stalled = true;
  return 1;  // libcurl ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// The watch ended the transfer, or libcurl's connect limit (the stall limit
// too) did before the total limit ran out.
bool stalled(const Transfer& transfer, const ClientOptions& options) {
  if (transfer.stalled) return true;
  if (options.stall_limit.count() <= 0) return false;
  return options.timeout.count() <= 0 || SteadyClock::now() - transfer.started < options.timeout;
}

Error time_limit_error(const Transfer& transfer, const ClientOptions& options,
                       const std::string& where) {
  if (stalled(transfer, options)) {
    return Error(ErrorKind::timed_out, fmt::format("request stalled: nothing received for {} ({})",
                                                   duration_text(options.stall_limit), where));
  }
  return Error(ErrorKind::timed_out, fmt::format("request timed out after {} ({})",
                                                 duration_text(options.timeout), where));
}

Error transfer_error(CURLcode code, const Transfer& transfer, const ClientOptions& options,
                     std::string_view url, const char* detail_buffer) {
  const std::string where = url_without_credentials(url);
  const std::string detail = detail_buffer[0] != '\0' ? detail_buffer : curl_easy_strerror(code);
  if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error(ErrorKind::body_too_large, fmt::format("response body larger than {} bytes ({})",
                                                        options.max_body_bytes, where));
  }
  if (transfer.stalled) return time_limit_error(transfer, options, where);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return time_limit_error(transfer, options, where);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Error(ErrorKind::resolve,
                   fmt::format("could not resolve host ({}): {}", where, detail));
    case CURLE_COULDNT_CONNECT:
      return Error(ErrorKind::connect, fmt::format("connection failed ({}): {}", where, detail));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return Error(ErrorKind::tls, fmt::format("TLS failure ({}): {}", where, detail));
    case CURLE_TOO_MANY_REDIRECTS:
      return Error(
          ErrorKind::too_many_redirects,
          fmt::format("too many redirects, more than {} ({})", options.max_redirects, where));
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error(
          ErrorKind::protocol_refused,
          fmt::format("protocol refused, only http and https are allowed ({}): {}", where, detail));
    case CURLE_URL_MALFORMAT:
      return Error(ErrorKind::invalid_request, fmt::format("invalid URL ({}): {}", where, detail));
    default:
      return Error(ErrorKind::transfer, fmt::format("request failed ({}): {}", where, detail));
  }
}

// The body of one request: GET without, POST with a body and its type.
struct Payload {
  const std::string* body = nullptr;
  std::string_view content_type;
};

void set_common_options(CURL* curl, const ClientOptions& options, const std::string& url,
                        Transfer& transfer, char* error_buffer) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, kAcceptedEncodings);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (options.timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  }
  if (options.stall_limit.count() > 0) {
    // libcurl's own low-speed limit averages over seconds and cuts a steady
    // byte a second; the watch in on_progress waits for no byte at all, in
    // the connect phase too, which the connect limit bounds as well.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.stall_limit.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options.max_body_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
}

Response perform(const ClientOptions& options, std::string_view shown, const std::string& url,
                 HeaderList headers, const Payload& payload) {
  if (payload.body != nullptr) headers.emplace_back("Content-Type", payload.content_type);
  const CurlHeaders header_list = build_headers(headers, shown);
  const ThreadHandle& handle = ThreadHandle::fresh();
  CURL* curl = handle.curl();
  Transfer transfer;
  transfer.max_body_bytes = options.max_body_bytes;
  transfer.stall_limit = options.stall_limit;
  transfer.sockets = &handle.sockets();
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_common_options(curl, options, url, transfer, error_buffer);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
  if (payload.body != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(payload.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.body->data());
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) throw transfer_error(code, transfer, options, shown, error_buffer);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  const char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  return Response(static_cast<int>(status), std::move(transfer.headers), std::move(transfer.body),
                  effective_url != nullptr ? effective_url : url);
}

bool is_unreserved(char c) {
  return ascii::is_alpha(c) || ascii::is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

void append_encoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
}

}  // namespace

std::string url_without_credentials(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const auto authority_start = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  const auto at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority_start) return std::string(url);
  return fmt::format("{}{}", url.substr(0, authority_start), url.substr(at + 1));
}

Error status_error(int status, std::string_view url) {
  return Error(ErrorKind::http_status,
               fmt::format("HTTP {} for {}", status_text(status), url_without_credentials(url)));
}

std::string percent_encode(std::string_view text) {
  std::string out;
  append_encoded(out, text);
  return out;
}

std::string form_encode(const Params& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    append_encoded(out, name);
    out += '=';
    append_encoded(out, value);
  }
  return out;
}

std::string append_query(std::string_view url, const Params& query) {
  if (query.empty()) return std::string(url);
  const auto fragment = url.find('#');
  const std::string_view base = url.substr(0, fragment);
  std::string out(base);
  if (base.find('?') == std::string_view::npos) {
    out += '?';
  } else if (out.back() != '?' && out.back() != '&') {
    out += '&';
  }
  out += form_encode(query);
  if (fragment != std::string_view::npos) out += url.substr(fragment);
  return out;
}

Client::Client(ClientOptions options) : options_(std::move(options)) { init_curl_once(); }

Response Client::get(std::string_view url, const HeaderList& headers, const Params& query) const {
  return perform(options_, url, append_query(url, query), headers, Payload{});
}

Response Client::post_form(std::string_view url, const Params& fields,
                           const HeaderList& headers) const {
  const std::string body = form_encode(fields);
  return perform(options_, url, std::string(url), headers,
                 Payload{&body, "application/x-www-form-urlencoded"});
}

Response Client::post_json(std::string_view url, std::string_view json,
                           const HeaderList& headers) const {
  const std::string body(json);
  return perform(options_, url, std::string(url), headers, Payload{&body, "application/json"});
}

}  // namespace zelvo::http
