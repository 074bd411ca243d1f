/*
 * Parses a feed body by its first visible character: '{' goes to the JSON Feed reader, anything
 * else to the XML reader from its first '<'. parse_feed parses the feed URL once as the base for
 * links, then gives each entry that lacks an id one derived from a hash.
 */
#include "ingest/feeds/feed_parser.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "common/url/url.hpp"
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
  // The key kind is prefixed so a link and a title with the same text give different ids; position
  // enters only for entries with neither, so identical text-only entries still differ.
  if (!entry.links.empty()) {
    key = "link\n" + entry.links.front().href;
  } else if (entry.title) {
    key = "title\n" + *entry.title;
  } else {
    key = fmt::format("text\n{}\n{}\n{}", entry.summary.value_or(""), entry.content.value_or(""),
                      position);
  }
  // Zero-padded to 16 hex digits: a hash of 0xab gives "00000000000000ab".
  return fmt::format("{:016x}", fnv1a(key));
}

// The first character that is neither white space nor a control character.
std::size_t first_visible(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) > 0x20) return i;
  }
  return std::string_view::npos;
}

ParsedFeed parse_document(std::string_view body, std::string_view charset_hint, const Url* base) {
  std::string storage;
  const FeedCharacters characters = feed_characters(body, charset_hint, storage);
  const std::size_t start = first_visible(characters.text);
  if (start == std::string_view::npos) throw FeedParseError("not a feed: the body is empty");
  if (characters.text[start] == '{') {
    // The JSON text is decoded again from the raw body by decode_feed_text, not taken from
    // `characters`.
    return parse_json_feed(decode_feed_text(body, charset_hint), base);
  }
  // Anything before the first '<' (stray output of the server) is skipped.
  const auto markup = characters.text.find('<', start);
  if (markup == std::string_view::npos) {
    throw FeedParseError("not a feed: the body is not XML or JSON");
  }
  return parse_xml_feed({characters.text.substr(markup), characters.utf8_certain}, base);
}

}  // namespace

ParsedFeed parse_feed(std::string_view body, std::string_view charset_hint,
                      std::string_view feed_url) {
  // An empty or unparseable feed URL leaves the base null, so links stay as written.
  const std::optional<Url> base = feed_url.empty() ? std::nullopt : Url::parse(feed_url);
  ParsedFeed feed = parse_document(body, charset_hint, base ? &*base : nullptr);
  for (std::size_t i = 0; i < feed.entries.size(); ++i) {
    if (feed.entries[i].id.empty()) feed.entries[i].id = derived_id(feed.entries[i], i);
  }
  return feed;
}

}  // namespace zelvo::ingest
