#pragma once
// The read-only TAXII 2.1 server of `taxii-serve`.
//
// Routes, each for GET and HEAD (HEAD answers the GET status and headers
// without a body):
//   /taxii2/                                   discovery          key required
//   /taxii2/api/                               API root           open
//   /taxii2/api/collections[/]                 the two collections key required
//   /taxii2/api/collections/:id[/]             one collection     key required
//   /taxii2/api/collections/:id/objects[/]     its objects        key required
// Any other path answers 404, another method on a listed path 405. An id
// that does not percent-decode to UTF-8, and on the objects route a bad query
// (limit not an unsigned 32-bit number, a next that is not a token, limit or
// next given twice), answer 400 before the key check. With a key configured,
// a request without it answers 401 with "WWW-Authenticate: Bearer". An
// Accept header that admits no TAXII 2.1 media type answers 406. Every
// refusal carries a TAXII error message (title, description, http_status)
// in the TAXII media type.
//
// The objects route reads the database through read-only connections that
// are kept between requests with their prepared statements, each one only
// while the path still names the file it was opened on: a file replaced under
// the path is opened anew, and one that is gone answers as a file that cannot
// be opened. The file is never created; a database that cannot be opened or
// read answers 500 with one line on the log. One event loop waits on every
// connection and a small pool of workers computes the answers, so slow and
// idle clients hold no worker: the whole request head is due within 10
// seconds, the head pending longest (else the connection idle longest)
// makes room when the connection caps (in all, per address) are reached,
// keep-alive has no request limit and pipelined requests are answered in
// order. The front's own refusals (400 for a head that is not valid
// HTTP/1.1, 431 for one too long, 500 when an answer fails, with one line on
// the log) are TAXII error messages too.
// A request never writes: the identities of curated objects met before they
// were recorded are recorded by a thread of the server's own, in short
// transactions, tried again while the file is locked and never on a file the
// server may not write (see detail/identity_recorder.hpp). The answers kept
// between requests and the database page caches of the read connections take
// at most `cache_bytes` in all (see detail/read_connections.hpp). A page is
// written once, into a buffer an earlier answer took (see
// detail/answer_buffers.hpp), and that text is both the kept answer and what
// the front sends.
// Nothing the client sent in its Authorization header is ever logged.
//
// How an objects page is served: what it reads inside its snapshot, what is
// kept, keyed by what, and when it goes.
// - A page takes a kept read connection (detail/read_connections.hpp), opens
//   one read transaction on it and reads all it serves inside it: first the
//   key of its snapshot (detail/snapshot_key.hpp: the schema version and
//   the two change tokens of table change_tokens; none when the table, its
//   row or one of the tokens' triggers is missing), then the spelling
//   groups, the rows and their recorded identities (taxii_objects.cpp).
//   The tokens move with every change to the rows they follow: this
//   program's writers move them once per transaction, other programs
//   through the file's triggers once per row (common/db/schema.hpp).
// - The answer is kept with its connection under the snapshot's answers key
//   (rows and identities) and the request, within a quarter of the
//   connection's share of `cache_bytes` (detail/page_memo.hpp); all go
//   when a request comes with another key. Without a key nothing is kept.
// - The spelling groups are read from the rows (one pass over the spellings
//   that may have a twin, publish/exports/stix_spellings.hpp) by the first
//   page of a state of the indicator rows, and shared by every connection
//   under the groups key (the schema version and the indicators' token),
//   the two latest states kept (SharedSpellings, taxii_objects.hpp). A file
//   without a key keeps them with each connection under SQLite's data
//   version, which every commit of another connection moves: a file the
//   server may only read is read once per state too.
// - The recorded identities are read with each row, or from the whole table
//   kept in memory under the identities key (the schema version and the
//   identities' token), beside `cache_bytes` (detail/kept_identities.hpp):
//   read once pages of one state looked up four times as many rows as the
//   table last held, or made by the recorder from the table of the state
//   its transaction began on and the rows it inserted; at most two tables
//   of at most 32 MiB each.
// - Nothing is kept in the file for the server but the tokens, and nothing
//   in memory across a restart. A program that writes with SQLite's
//   triggers switched off writes around the tokens: what it changed may be
//   served from the state before until the next change the tokens see or a
//   restart.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/core/skip_reporter.hpp"
#include "common/time/time_text.hpp"
#include "publish/taxii_server/detail/identity_recorder.hpp"
#include "publish/taxii_server/taxii_server_settings.hpp"

namespace zelvo::publish {

// An IP literal and a port: "127.0.0.1:8080" or "[::1]:8080".
struct SocketAddress {
  std::string ip;  // canonical text, without brackets
  std::uint16_t port = 0;
  bool ipv6 = false;
  bool operator==(const SocketAddress&) const = default;
};

// Reads "IPv4:port" or "[IPv6]:port"; host names are not accepted. Throws
// std::invalid_argument naming what is wrong.
SocketAddress parse_socket_address(std::string_view text);

// "127.0.0.1:8080", "[::1]:8080".
std::string socket_address_text(const SocketAddress& address);

// 127.0.0.0/8 or ::1.
bool is_loopback(const SocketAddress& address);

struct TaxiiServerSettings {
  std::string db_path{};                 // opened read-only per objects request
  std::optional<std::string> api_key{};  // none: every route is open
  // "http://" and the bind text as written; empty: "http://" and the address
  // actually bound (its port chosen by the system when bound to port 0).
  std::string base_url{};
  // The connections: answers computed on `worker_threads` threads while one
  // event loop waits on every connection (see common/http_front/http_front.hpp).
  std::size_t worker_threads = 8;
  std::size_t max_connections = 4096;
  std::size_t max_per_address = 256;
  std::chrono::milliseconds head_deadline{std::chrono::seconds(10)};
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds write_stall{std::chrono::seconds(10)};
  // The answers and database pages kept between requests, in all.
  std::size_t cache_bytes = kServerCacheBytes;
  // When the identities of served objects are recorded again after a failure.
  detail::RecorderTiming recording{};
  // Tests: runs while a curated page is answered, between the read of the
  // spelling groups and the read of the page's rows.
  std::function<void()> between_groups_and_rows{};
};

class TaxiiServer {
 public:
  // `log` receives the server's report lines ("[taxii] ...").
  explicit TaxiiServer(TaxiiServerSettings settings, SkipReporter log = SkipReporter("[taxii] "));
  ~TaxiiServer();
  TaxiiServer(const TaxiiServer&) = delete;
  TaxiiServer& operator=(const TaxiiServer&) = delete;

  // Opens the listening socket (port 0: any free port). An address that is
  // taken is an error: throws std::system_error with the system's reason.
  void bind(const SocketAddress& address);
  // The bound port.
  std::uint16_t port() const;

  // Serves until stop(); throws when serving fails.
  void serve();
  // Ends serve() from another thread.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelvo::publish
