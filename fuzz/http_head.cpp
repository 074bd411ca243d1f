// Fuzz target: the TAXII front's reading of request heads, as its read loop
// does it. The first byte sets the size of each read (1 to 64 bytes); the
// rest is what the client sends. Each read is added to the buffer and heads
// are cut off it and parsed while whole ones are there; a refused or
// oversized head empties the buffer (the front closes such a connection; here
// reading goes on, to reach more heads).
//
// Checked on the way: an end is found exactly where a search of the whole
// buffer finds the first "\r\n\r\n", never after a bare line feed, and an
// accepted head has a token method, an origin-form target and values without
// line breaks.

#include "common/http_front/http_head.hpp"

#include <algorithm>
#include <string>

#include "fuzz_input.hpp"

namespace {

using namespace zelvo::http_front;

constexpr std::size_t kMaxHeadBytes = 2048;

// The offset of the first line feed without a carriage return before it.
std::size_t first_bare_line_feed(std::string_view text) {
  for (std::size_t at = text.find('\n'); at != std::string_view::npos;
       at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return at;
  }
  return std::string_view::npos;
}

bool has_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

void check_accepted(const ParsedHead& parsed) {
  const HttpRequest& request = parsed.request;
  if (request.method.empty() || request.method.find_first_of(" \t\r\n:") != std::string::npos) {
    __builtin_trap();
  }
  if (!request.target.starts_with('/') ||
      std::any_of(request.target.begin(), request.target.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
    __builtin_trap();
  }
  if ((request.authorization && has_line_break(*request.authorization)) ||
      (request.accept && has_line_break(*request.accept))) {
    __builtin_trap();
  }
}

void check_cut(std::string_view buffer, const HeadCut& cut) {
  const std::size_t end = buffer.find("\r\n\r\n");
  const std::size_t bare = first_bare_line_feed(buffer);
  switch (cut.kind) {
    case HeadCut::Kind::complete:
      if (end == std::string_view::npos || cut.head_size != end + 4 || bare < end) __builtin_trap();
      if (cut.head_size > kMaxHeadBytes) __builtin_trap();
      break;
    case HeadCut::Kind::malformed:
      if (bare == std::string_view::npos || (end != std::string_view::npos && end < bare)) {
        __builtin_trap();
      }
      break;
    case HeadCut::Kind::incomplete:
      if ((end != std::string_view::npos && end + 4 <= kMaxHeadBytes) ||
          bare != std::string_view::npos || buffer.size() > kMaxHeadBytes) {
        __builtin_trap();
      }
      break;
    case HeadCut::Kind::too_large:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const std::string_view sent = zelvo::fuzz::as_text(data + 1, size - 1);
  std::string buffer;
  HeadEndSearch search;
  for (std::size_t at = 0; at < sent.size(); at += read_size) {
    buffer += sent.substr(at, read_size);
    for (;;) {
      const HeadCut cut = cut_head(buffer, search, kMaxHeadBytes);
      check_cut(buffer, cut);
      if (cut.kind == HeadCut::Kind::incomplete) break;
      if (cut.kind != HeadCut::Kind::complete) {
        buffer.clear();
        search.restart();
        break;
      }
      const ParsedHead parsed = parse_head(std::string_view(buffer).substr(0, cut.head_size - 4));
      if (parsed.refusal == 0) {
        check_accepted(parsed);
      } else if (parsed.refusal != 400) {
        __builtin_trap();
      }
      buffer.erase(0, cut.head_size);
    }
  }
  return 0;
}
