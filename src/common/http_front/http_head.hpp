#pragma once
// Reading HTTP/1.1 request heads as RFC 9112 gives them, for the front's read
// loop: where a head ends in a buffer that grows read by read, and what the
// head says. Both see bytes from anyone, before any key check.
//
//   HeadEndSearch search;
//   const HeadCut cut = cut_head(buffer, search, max_head_bytes);
//   if (cut.kind == HeadCut::Kind::complete) parse_head(buffer.substr(0, cut.head_size));
//
// Lines end in CR LF; a bare LF (or CR) anywhere in a head refuses it at
// once, so a client that sends bare-LF heads is answered 400 instead of
// waiting for a blank line that never comes. A field name is a token with
// nothing between it and its colon ("Content-Length : 5" is refused, as a
// proxy could read it as a length where this front would not).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::http_front {

// Where a request head ends ("\r\n\r\n") in a buffer that grows read by
// read: each search covers only what came since the last one (and the three
// bytes before it, where the end may have begun), so a head that trickles in
// is not searched again from its start on every read. A line feed without
// the carriage return before it stops the search (bare_line_feed()).
class HeadEndSearch {
 public:
  // The end's offset in `buffer`, or npos while it has not come (or after a
  // bare line feed); after a find the search starts afresh (the caller takes
  // the head off).
  std::size_t find(std::string_view buffer);
  // Whether the searched bytes hold a line feed that follows no carriage
  // return, before any end.
  bool bare_line_feed() const { return bare_line_feed_; }
  // For a buffer emptied without a find.
  void restart() {
    searched_ = 0;
    bare_line_feed_ = false;
  }

 private:
  std::size_t searched_ = 0;
  bool bare_line_feed_ = false;
};

// What the start of the read buffer holds.
struct HeadCut {
  enum class Kind {
    incomplete,  // more bytes are needed
    complete,    // a whole head of head_size bytes, its blank line included
    too_large,   // longer than the limit, ended or not: 431
    malformed,   // a bare line feed: 400
  };
  Kind kind = Kind::incomplete;
  std::size_t head_size = 0;
};

// Looks for the head at the start of `buffer` with `search`, which has seen
// the buffer's earlier states since the last complete head.
HeadCut cut_head(std::string_view buffer, HeadEndSearch& search, std::size_t max_head_bytes);

// One request head as the handler sees it.
struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::optional<std::string> authorization;
  std::optional<std::string> accept;
};

// A parsed request head, or the status that refuses it (400).
struct ParsedHead {
  HttpRequest request{};
  bool keep_alive = true;
  bool has_body = false;
  int refusal = 0;
};

// Reads a head without its closing blank line (its last line's CR LF may be
// there or not).
ParsedHead parse_head(std::string_view head);

}  // namespace zelvo::http_front
