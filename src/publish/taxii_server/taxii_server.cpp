#include "publish/taxii_server/taxii_server.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "common/http_front/http_front.hpp"
#include "common/platform/allocator_settings.hpp"
#include "common/text/ascii.hpp"
#include "publish/taxii_server/detail/answer_buffers.hpp"
#include "publish/taxii_server/detail/identity_recorder.hpp"
#include "publish/taxii_server/detail/read_connections.hpp"
#include "publish/taxii_server/detail/taxii_request.hpp"
#include "publish/taxii_server/taxii_answers.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish {
namespace {

using detail::TaxiiRequest;

std::uint16_t parse_port(std::string_view text) {
  unsigned value = 0;
  const bool digits_only =
      !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), ascii::is_digit);
  if (!digits_only) throw std::invalid_argument("the port is not a number");
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value > 65535) throw std::invalid_argument("the port is above 65535");
  return static_cast<std::uint16_t>(value);
}

// The IP literal in canonical text; throws for anything else.
std::string canonical_ip(const std::string& literal, bool ipv6) {
  const int family = ipv6 ? AF_INET6 : AF_INET;
  unsigned char bytes[sizeof(in6_addr)];
  if (inet_pton(family, literal.c_str(), bytes) != 1) {
    throw std::invalid_argument(ipv6 ? "not an IPv6 address" : "not an IPv4 address");
  }
  char text[INET6_ADDRSTRLEN];
  inet_ntop(family, bytes, text, sizeof text);
  return text;
}

using Reply = http_front::HttpReply;

// Every answer of the server is JSON in the TAXII media type.
Reply json_reply(http_front::HttpBody body) {
  return {.status = 200, .content_type = std::string(kTaxiiMediaType), .body = std::move(body)};
}

Reply error_reply(int status, std::string_view title, std::string_view description) {
  return {.status = status,
          .content_type = std::string(kTaxiiMediaType),
          .body = taxii_error_body(status, title, description)};
}

// A page of `kLargeAnswerBytes` or more was built in memory that the
// allocator keeps for reuse; past it the free memory goes back to the system,
// at most once per `kTrimPause`, so a walk of large pages leaves the server
// no larger.

void return_memory_after_large_answer(std::size_t answer_bytes) {
  static std::atomic<std::int64_t> last_trim{0};
  if (answer_bytes < kLargeAnswerBytes) return;
  const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t last = last_trim.load();
  if (now - last < std::chrono::steady_clock::duration(kTrimPause).count()) return;
  if (!last_trim.compare_exchange_strong(last, now)) return;
  platform::return_free_memory();
}

Reply collection_not_found() { return error_reply(404, "Not Found", "collection id not found"); }

// The front refuses with TAXII error messages too, and reports a failed
// answer on the server's log.
http_front::HttpFrontSettings front_settings(const TaxiiServerSettings& settings,
                                             const SkipReporter& log) {
  return {.worker_threads = std::max<std::size_t>(1, settings.worker_threads),
          .max_connections = settings.max_connections,
          .max_per_address = settings.max_per_address,
          .head_deadline = settings.head_deadline,
          .idle_timeout = settings.idle_timeout,
          .write_stall = settings.write_stall,
          .refusal =
              [](int status, std::string_view why) {
                return error_reply(status, http_front::http_reason(status), why);
              },
          .report = [log](std::string_view line) { log.report("failed answer", line); }};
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
    if (colon >= text.size() || text[colon] != ':') throw std::invalid_argument("missing port");
  } else {
    colon = text.rfind(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("missing port");
    address.ip = canonical_ip(std::string(text.substr(0, colon)), false);
  }
  address.port = parse_port(text.substr(colon + 1));
  return address;
}

std::string socket_address_text(const SocketAddress& address) {
  return address.ipv6 ? fmt::format("[{}]:{}", address.ip, address.port)
                      : fmt::format("{}:{}", address.ip, address.port);
}

bool is_loopback(const SocketAddress& address) {
  return address.ipv6 ? address.ip == "::1" : address.ip.starts_with("127.");
}

struct TaxiiServer::Impl {
  Impl(TaxiiServerSettings settings, SkipReporter log)
      : settings(std::move(settings)),
        log(std::move(log)),
        discovery(taxii_discovery_body(this->settings.base_url)),
        connections(this->settings.db_path, worker_count(this->settings),
                    this->settings.cache_bytes / worker_count(this->settings)),
        buffers(worker_count(this->settings), kKeptAnswerBufferBytes),
        recorder(this->settings.db_path, this->log, this->settings.recording,
                 connections.identities()) {}

  static std::size_t worker_count(const TaxiiServerSettings& settings) {
    return std::max<std::size_t>(1, settings.worker_threads);
  }

  TaxiiServerSettings settings;
  SkipReporter log;
  http_front::HttpBody discovery;  // the same for every request
  // At most one connection per worker is in use at a time; as many are kept,
  // and the cache bytes are shared out among them.
  mutable detail::ReadConnections connections;
  // What the pages are written into.
  mutable detail::AnswerBuffers buffers;
  // Records the identities of values served before they were recorded.
  mutable detail::IdentityRecorder recorder;
  std::optional<http_front::HttpFront> front;

  // The answer to `method` on `target`, given the request's Authorization
  // and Accept headers (none when absent).
  Reply answer(std::string_view method, std::string_view target,
               std::optional<std::string_view> authorization,
               std::optional<std::string_view> accept) const;
  // The answers of the routes, each after its checks passed.
  Reply discovery_answer(const TaxiiRequest&) const { return json_reply(discovery); }
  Reply api_root_answer(const TaxiiRequest&) const {
    return json_reply(std::string(taxii_api_root_body()));
  }
  Reply collections_answer(const TaxiiRequest&) const {
    return json_reply(std::string(taxii_collections_body()));
  }
  Reply collection_answer(const TaxiiRequest& request) const;
  Reply objects_answer(const TaxiiRequest& request) const;

  // One route: the path shape (see detail::match_route_shape), whether it
  // needs the key, whether it reads "limit" and "next" of the query, and its
  // answer. Every route answers GET and HEAD.
  struct Route {
    std::string_view shape;
    bool key_needed;
    bool reads_query;
    Reply (Impl::*answer)(const TaxiiRequest&) const;
  };
  static const Route kRoutes[5];
};

const TaxiiServer::Impl::Route TaxiiServer::Impl::kRoutes[5] = {
    {"/taxii2/", true, false, &Impl::discovery_answer},
    {"/taxii2/api/", false, false, &Impl::api_root_answer},
    {"/taxii2/api/collections/?", true, false, &Impl::collections_answer},
    {"/taxii2/api/collections/{id}/?", true, false, &Impl::collection_answer},
    {"/taxii2/api/collections/{id}/objects/?", true, true, &Impl::objects_answer},
};

Reply TaxiiServer::Impl::answer(std::string_view method, std::string_view target,
                                std::optional<std::string_view> authorization,
                                std::optional<std::string_view> accept) const {
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  const Route* route = nullptr;  // the first route whose shape the path has
  std::string_view raw_id;
  for (const Route& candidate : kRoutes) {
    if (const auto id = detail::match_route_shape(candidate.shape, path)) {
      route = &candidate;
      raw_id = *id;
      break;
    }
  }
  if (!route) return error_reply(404, "Not Found", "no such resource on this server");
  if (method != "GET" && method != "HEAD") {
    Reply reply = error_reply(405, "Method Not Allowed", "this server answers GET and HEAD only");
    reply.headers.emplace_back("Allow", "GET, HEAD");
    return reply;
  }
  detail::TargetReading reading = detail::read_route_arguments(raw_id, query, route->reads_query);
  if (!reading.request) {
    return error_reply(reading.refusal, "Bad Request",
                       "the collection id or the query cannot be read");
  }
  if (route->key_needed && settings.api_key &&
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
  return (this->*route->answer)(*reading.request);
}

Reply TaxiiServer::Impl::collection_answer(const TaxiiRequest& request) const {
  const auto body = taxii_collection_body(request.collection_id);
  return body ? json_reply(std::string(*body)) : collection_not_found();
}

Reply TaxiiServer::Impl::objects_answer(const TaxiiRequest& request) const {
  if (!taxii_collection_body(request.collection_id)) return collection_not_found();
  const ObjectsPage page{.collection = request.collection_id,
                         .limit = clamp_objects_limit(request.limit),
                         .after_row = request.after_row.value_or(0)};
  try {
    detail::ReadConnections::Lease conn = connections.take();
    const std::string key = fmt::format("{}\n{}\n{}", page.collection, page.after_row, page.limit);
    // The snapshot's key and the answer are read in one read transaction.
    std::optional<db::ReadTransaction> snapshot(std::in_place, conn->connection());
    const std::optional<detail::SnapshotKey> state =
        page.collection == kCuratedCollectionId ? conn.curated().snapshot_key(*conn) : std::nullopt;
    Reply reply = json_reply(conn.memo().answer(state ? &state->answers : nullptr, key, [&] {
      // A page that reported anything (a row not served, a table missing) is
      // computed again on every request, so each one reports it.
      const std::size_t reported_before = log.total();
      std::string body = objects_envelope(
          *conn, page, log, &conn.curated(), [this] { recorder.request(); },
          settings.between_groups_and_rows, buffers.take());
      return detail::MemoAnswer{.body = buffers.share(std::move(body)),
                                .keep = log.total() == reported_before};
    }));
    snapshot.reset();
    conn.give_back();
    return_memory_after_large_answer(reply.body.size());
    return reply;
  } catch (const std::exception& error) {
    log.report("database error",
               fmt::format("objects of {}: database error: {}", page.collection, error.what()));
    return error_reply(500, "Internal Server Error", "the database cannot be read");
  }
}

TaxiiServer::TaxiiServer(TaxiiServerSettings settings, SkipReporter log)
    : impl_(std::make_unique<Impl>(std::move(settings), std::move(log))) {
  impl_->front.emplace(front_settings(impl_->settings, impl_->log),
                       [impl = impl_.get()](const http_front::HttpRequest& request) {
                         return impl->answer(request.method, request.target, request.authorization,
                                             request.accept);
                       });
}

TaxiiServer::~TaxiiServer() { stop(); }

void TaxiiServer::bind(const SocketAddress& address) {
  impl_->front->bind(address.ip, address.port, address.ipv6);
  if (impl_->settings.base_url.empty()) {
    SocketAddress actual = address;
    actual.port = impl_->front->port();
    impl_->discovery = taxii_discovery_body("http://" + socket_address_text(actual));
  }
}

std::uint16_t TaxiiServer::port() const { return impl_->front->port(); }

void TaxiiServer::serve() { impl_->front->serve(); }

void TaxiiServer::stop() { impl_->front->stop(); }

}  // namespace zelvo::publish
