#include "ingest/feeds/feed_parser.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "ingest/feeds/detail/feed_formats.hpp"
#include "ingest/feeds/feed_text.hpp"

namespace zelvo::ingest {
namespace {

// 64-bit FNV-1a: small, stable across runs and platforms.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string derived_id(const FeedEntry& entry, std::size_t position) {
  std::string key;
  if (!entry.links.empty()) {
    key = "link\n" + entry.links.front().href;
  } else if (entry.title) {
    key = "title\n" + *entry.title;
  } else {
    key = fmt::format("text\n{}\n{}\n{}", entry.summary.value_or(""), entry.content.value_or(""),
                      position);
  }
  return fmt::format("{:016x}", fnv1a(key));
}

}  // namespace

ParsedFeed parse_feed(std::string_view body, std::string_view charset_hint) {
  const std::string text = decode_feed_text(body, charset_hint);
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) throw FeedParseError("not a feed: the body is empty");
  ParsedFeed feed;
  if (text[start] == '{') {
    feed = parse_json_feed(text);
  } else {
    // Anything before the first '<' (stray output of the server) is skipped.
    const auto markup = text.find('<', start);
    if (markup == std::string::npos)
      throw FeedParseError("not a feed: the body is not XML or JSON");
    feed = parse_xml_feed(clean_feed_xml(std::string_view(text).substr(markup)));
  }
  for (std::size_t i = 0; i < feed.entries.size(); ++i) {
    if (feed.entries[i].id.empty()) feed.entries[i].id = derived_id(feed.entries[i], i);
  }
  return feed;
}

}  // namespace zelvo::ingest
