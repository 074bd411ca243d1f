/*
 * Serves TAXII 2.1 read-only through cpp-httplib: a pre-routing handler sends every request into
 * Impl::answer, which checks, in this order, the route, the method, the target's query, the bearer
 * key and the Accept header before answer_route builds the body. Object pages lease one pooled
 * read connection and hand it to objects_envelope. The address helpers turn "ip:port" or
 * "[ipv6]:port" into a canonical SocketAddress and back. bind must come before serve; binding port
 * 0 records the port the system chose and, when no base URL is configured, rebuilds the discovery
 * body with it.
 */
#include "publish/taxii_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "common/text/ascii.hpp"
#include "publish/detail/read_connections.hpp"
#include "publish/detail/taxii_request.hpp"
#include "publish/stix_export.hpp"
#include "publish/taxii_answers.hpp"
#include "publish/taxii_objects.hpp"

namespace zelvo::publish {
namespace {

using detail::TaxiiRequest;
using detail::TaxiiRoute;

// Request bodies have no use on a read-only server.
constexpr std::size_t kMaxRequestBody = 64 * 1024;

// At most five ASCII digits are let through, so from_chars cannot overflow `unsigned`. "65536"
// reads fine and is then refused by the range check. "0" passes, and bind treats it as "any port".
// Empty text, "+80" and "-1" throw.
std::uint16_t parse_port(std::string_view text) {
  unsigned value = 0;
  const bool digits_only =
      !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), ascii::is_digit);
  if (!digits_only) throw std::invalid_argument("the port is not a number");
  // The result is not checked because the digit test above already guarantees a full parse.
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 65535) throw std::invalid_argument("the port is above 65535");
  return static_cast<std::uint16_t>(value);
}

// The IP literal in canonical text; throws for anything else.
std::string canonical_ip(const std::string& literal, bool ipv6) {
  // inet_pton writes 4 bytes for IPv4 and 16 for IPv6, so the buffer is sized for the larger. The
  // round trip through inet_ntop gives canonical text: "0:0:0:0:0:0:0:1" comes back as "::1",
  // which is the form is_loopback compares against.
  const int family = ipv6 ? AF_INET6 : AF_INET;
  unsigned char bytes[sizeof(in6_addr)];
  if (inet_pton(family, literal.c_str(), bytes) != 1) {
    throw std::invalid_argument(ipv6 ? "not an IPv6 address" : "not an IPv4 address");
  }
  char text[INET6_ADDRSTRLEN];
  inet_ntop(family, bytes, text, sizeof text);
  return text;
}

// When an API key is configured, every route except the API root needs it, discovery included.
bool guarded(TaxiiRoute route) { return route != TaxiiRoute::ApiRoot; }

// One answer, before it is written in HTTP.
struct Reply {
  // Defaults to 200, so answer_route's `{.body = ...}` replies are successes.
  int status = 200;
  std::string body;  // JSON in the TAXII media type
  // The views point at string literals written in this file, so they outlive the Reply.
  std::vector<std::pair<std::string_view, std::string_view>> headers{};
};

Reply error_reply(int status, std::string_view title, std::string_view description) {
  return {.status = status, .body = taxii_error_body(status, title, description)};
}

// The body is moved into the answer, not copied (the library's set_content
// copies it).
void write_reply(httplib::Response& res, Reply reply) {
  // Content-Type is the TAXII media type on every reply, errors included; the extra headers come
  // after it.
  res.status = reply.status;
  res.body = std::move(reply.body);
  res.set_header("Content-Type", std::string(kTaxiiMediaType));
  for (const auto& [name, value] : reply.headers) {
    res.set_header(std::string(name), std::string(value));
  }
}

// The view points into `req`'s header map and is valid while `req` lives, which covers the
// synchronous answer call.
std::optional<std::string_view> header_of(const httplib::Request& req, const char* name) {
  const auto header = req.headers.find(name);  // names compare without case
  if (header == req.headers.end()) return std::nullopt;
  return header->second;
}

}  // namespace

SocketAddress parse_socket_address(std::string_view text) {
  SocketAddress address;
  std::size_t colon = 0;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) throw std::invalid_argument("missing ']'");
    address.ipv6 = true;
    address.ip = canonical_ip(std::string(text.substr(1, close - 1)), true);
    colon = close + 1;
    // "[::1]" with no port, or "[::1]x", throws here.
    if (colon >= text.size() || text[colon] != ':') throw std::invalid_argument("missing port");
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("missing port");
    address.ip = canonical_ip(std::string(text.substr(0, colon)), false);
  }
  address.port = parse_port(text.substr(colon + 1));
  return address;
}

// Brackets are put back around IPv6 so that the text parses again with parse_socket_address.
std::string socket_address_text(const SocketAddress& address) {
  return address.ipv6 ? fmt::format("[{}]:{}", address.ip, address.port)
                      : fmt::format("{}:{}", address.ip, address.port);
}

bool is_loopback(const SocketAddress& address) {
  return address.ipv6 ? address.ip == "::1" : address.ip.starts_with("127.");
}

// Holds the settings, the discovery body and a pool of read connections with one per worker
// thread. A worker count of 0 still gives one connection and one thread.
struct TaxiiServer::Impl {
  // Members are initialised in declaration order, so `discovery` and `connections` read the member
  // `settings`, which already holds the moved value, not the moved-from parameter.
  Impl(TaxiiServerSettings settings, SkipReporter log)
      : settings(std::move(settings)),
        log(std::move(log)),
        discovery(taxii_discovery_body(this->settings.base_url)),
        connections(this->settings.db_path,
                    std::max<std::size_t>(1, this->settings.worker_threads)) {}

  TaxiiServerSettings settings;
  SkipReporter log;
  // Replaced once by bind when base_url is empty. Requests only read it.
  std::string discovery;  // the same for every request
  // At most one connection per worker is in use at a time; as many are kept.
  mutable detail::ReadConnections connections;
  httplib::Server server;
  // Stays 0 until bind succeeds.
  std::uint16_t port = 0;

  // The answer to `method` on `target`, given the request's Authorization
  // and Accept headers (none when absent).
  Reply answer(std::string_view method, std::string_view target,
               std::optional<std::string_view> authorization,
               std::optional<std::string_view> accept) const;
  Reply answer_route(const TaxiiRequest& request) const;
  Reply answer_objects(const TaxiiRequest& request) const;
};

// The order of checks decides the status: an unknown path is 404 even for POST; 405 comes before
// any query parsing; 401 only once the target reads; 406 only after the key is accepted.
Reply TaxiiServer::Impl::answer(std::string_view method, std::string_view target,
                                std::optional<std::string_view> authorization,
                                std::optional<std::string_view> accept) const {
  // Routes are matched on the path alone. find returning npos keeps the whole target.
  const auto route = detail::taxii_route_of(target.substr(0, target.find('?')));
  if (!route) return error_reply(404, "Not Found", "no such resource on this server");
  if (method != "GET" && method != "HEAD") {
    Reply reply = error_reply(405, "Method Not Allowed", "this server answers GET and HEAD only");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  // The refusal status comes from read_taxii_target and is sent back unchanged.
  detail::TargetReading reading = detail::read_taxii_target(target);
  if (!reading.request) {
    return error_reply(reading.refusal, "Bad Request",
                       "the collection id or the query cannot be read");
  }
  const TaxiiRequest& request = *reading.request;
  // With no api_key configured, nothing is guarded.
  if (guarded(request.route) && settings.api_key &&
      !taxii_bearer_accepted(authorization, *settings.api_key)) {
    Reply reply = error_reply(401, "Unauthorized", "a valid bearer key is required");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer");
    return reply;
  }
  if (!taxii_accept_admits(accept)) {
    return error_reply(406, "Not Acceptable",
                       "the Accept header admits no TAXII 2.1 media type "
                       "(application/taxii+json;version=2.1)");
  }
  return answer_route(request);
}

// Collection and Objects share the collection lookup, so an unknown collection id is a 404 on both
// routes.
Reply TaxiiServer::Impl::answer_route(const TaxiiRequest& request) const {
  switch (request.route) {
    case TaxiiRoute::Discovery:
      return {.body = discovery};
    case TaxiiRoute::ApiRoot:
      return {.body = std::string(taxii_api_root_body())};
    case TaxiiRoute::Collections:
      return {.body = std::string(taxii_collections_body())};
    case TaxiiRoute::Collection:
    case TaxiiRoute::Objects:
      if (!taxii_collection_body(request.collection_id)) {
        return error_reply(404, "Not Found", "collection id not found");
      }
      if (request.route == TaxiiRoute::Collection) {
        return {.body = std::string(*taxii_collection_body(request.collection_id))};
      }
      return answer_objects(request);
  }
  // Reached only for a route value that no case above handles.
  return error_reply(404, "Not Found", "no such resource on this server");
}

// No limit gives the default page size, 0 becomes 1, and anything above the maximum is capped. A
// missing cursor means 0, so the first page starts at the lowest row id.
Reply TaxiiServer::Impl::answer_objects(const TaxiiRequest& request) const {
  const ObjectsPage page{.collection = request.collection_id,
                         .limit = clamp_objects_limit(request.limit),
                         .after_row = request.after_row.value_or(0)};
  try {
    // give_back runs only after the envelope is built; an exception skips it and leaves the lease
    // to its own destructor.
    detail::ReadConnections::Lease conn = connections.take();
    Reply reply{.body = objects_envelope(*conn, page, log)};
    conn.give_back();
    return reply;
  } catch (const std::exception& error) {
    log.report("database error",
               fmt::format("objects of {}: database error: {}", page.collection, error.what()));
    return error_reply(500, "Internal Server Error", "the database cannot be read");
  }
}

// Every request is answered in the pre-routing handler, which returns Handled, so no routes are
// registered. The thread pool has as many threads as there are pooled connections, so each worker
// can hold a lease at once.
TaxiiServer::TaxiiServer(TaxiiServerSettings settings, SkipReporter log)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(log))) {
  httplib::Server& server = impl_->server;
  const std::size_t threads = std::max<std::size_t>(1, impl_->settings.worker_threads);
  server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // The library's default lets a second server share a taken port; a plain
  // SO_REUSEADDR makes that bind fail as it should.
  server.set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_tcp_nodelay(true);  // small answers go out at once, not after the peer's ACK
  server.set_read_timeout(impl_->settings.read_timeout);
  server.set_write_timeout(impl_->settings.write_timeout);
  server.set_keep_alive_timeout(impl_->settings.keep_alive_timeout.count());
  // Request bodies above 64 KiB are refused by the library before the handler runs.
  server.set_payload_max_length(kMaxRequestBody);
  server.set_pre_routing_handler(
      [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        write_reply(res, impl->answer(req.method, req.target, header_of(req, "Authorization"),
                                      header_of(req, "Accept")));
        return httplib::Server::HandlerResponse::Handled;
      });
}

TaxiiServer::~TaxiiServer() { stop(); }

// A port of 0 asks the library for any free port and gets back the chosen port, or a value of 0 or
// below on failure. An explicit port gets a bool. errno is cleared first so that a failure which
// sets no errno reports EADDRNOTAVAIL instead of a stale value.
void TaxiiServer::bind(const SocketAddress& address) {
  const auto bound = [&](std::uint16_t port) {
    impl_->port = port;
    if (impl_->settings.base_url.empty()) {
      SocketAddress actual = address;
      actual.port = port;
      impl_->discovery = taxii_discovery_body("http://" + socket_address_text(actual));
    }
  };
  errno = 0;
  if (address.port == 0) {
    const int port = impl_->server.bind_to_any_port(address.ip);
    if (port > 0) {
      bound(static_cast<std::uint16_t>(port));
      return;
    }
  } else if (impl_->server.bind_to_port(address.ip, address.port)) {
    bound(address.port);
    return;
  }
  const int error = errno != 0 ? errno : EADDRNOTAVAIL;
  throw std::system_error(error, std::generic_category());
}

std::uint16_t TaxiiServer::port() const { return impl_->port; }

// Blocks in the library's accept loop on the calling thread. A false result becomes runtime_error.
void TaxiiServer::serve() {
  if (!impl_->server.listen_after_bind()) {
    throw std::runtime_error("the TAXII server stopped serving");
  }
}

void TaxiiServer::stop() { impl_->server.stop(); }

}  // namespace zelvo::publish
