// Fuzz target: the feed parser (RSS, RDF, Atom, JSON Feed) over a raw body.

#include "ingest/feeds/feed_parser.hpp"

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = zelvo::fuzz::as_text(data, size);
  // Odd sizes also exercise the charset the server would have declared.
  const std::string_view charset_hint = size % 2 == 1 ? "windows-1252" : "";
  try {
    (void)zelvo::ingest::parse_feed(body, charset_hint, "https://feeds.example/blog/rss.xml");
  } catch (const zelvo::ingest::FeedParseError&) {
    // Not a feed: the parser's documented refusal.
  }
  return 0;
}
