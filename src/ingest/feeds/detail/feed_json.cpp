// JSON Feed 1.0 and 1.1 documents.

#include <nlohmann/json.hpp>

#include "common/json/json_dump.hpp"
#include "common/json/json_reader.hpp"
#include "common/text/ascii.hpp"
#include "ingest/feeds/detail/feed_formats.hpp"
#include "ingest/feeds/feed_dates.hpp"
#include "ingest/feeds/feed_parser.hpp"

namespace zelvo::ingest {
namespace {

using nlohmann::json;

// A member that is present but not a string, such as a number or null, counts as absent.
std::optional<std::string> string_member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> non_blank_member(const json& object, const char* key) {
  const auto text = string_member(object, key);
  // The value is trimmed twice, once for the test and once for the copy; blank strings become
  // absent.
  if (!text || ascii::trim(*text).empty()) return std::nullopt;
  return std::string(ascii::trim(*text));
}

std::optional<UtcTime> date_member(const json& object, const char* key) {
  const auto text = string_member(object, key);
  // A date that parse_feed_date cannot read leaves the field empty rather than failing the feed.
  return text ? parse_feed_date(*text) : std::nullopt;
}

// JSON Feed 1.1 "authors", else 1.0 "author".
std::vector<Person> authors_of(const json& object) {
  std::vector<Person> people;
  const auto add = [&](const json& author) {
    if (!author.is_object()) return;
    if (auto name = non_blank_member(author, "name")) people.push_back(Person{std::move(*name)});
  };
  // An "authors" array wins even when it is empty, and then "author" is never read; entries that
  // are not objects or have blank names are skipped.
  if (const auto list = object.find("authors"); list != object.end() && list->is_array()) {
    for (const json& author : *list) add(author);
  } else if (const auto author = object.find("author"); author != object.end()) {
    add(*author);
  }
  return people;
}

// Ids are strings; version 1.0 feeds sometimes write numbers.
std::string id_of(const json& item) {
  const auto id = item.find("id");
  if (id == item.end()) return {};
  if (id->is_string()) return id->get<std::string>();
  // A numeric id is kept as its JSON text, so 42 becomes "42"; an id of any other type gives an
  // empty id.
  if (id->is_number()) return dump_json(*id);
  return {};
}

FeedEntry read_item(const json& item, const std::vector<Person>& feed_authors, const Url* base) {
  FeedEntry entry;
  entry.id = id_of(item);
  entry.title = non_blank_member(item, "title");
  if (auto url = non_blank_member(item, "url")) {
    // "url" becomes the link without a rel, and "external_url" is added after it with rel
    // "related".
    entry.links.push_back({resolve_href(*url, base), std::nullopt});
  }
  if (auto url = non_blank_member(item, "external_url")) {
    entry.links.push_back({resolve_href(*url, base), "related"});
  }
  entry.authors = authors_of(item);
  // An item with no usable authors of its own takes the feed's authors.
  if (entry.authors.empty()) entry.authors = feed_authors;
  entry.published = date_member(item, "date_published");
  entry.updated = date_member(item, "date_modified");
  // Summary and content are not trimmed, so an empty string is kept as an empty value.
  entry.summary = string_member(item, "summary");
  // HTML content is preferred, and "content_text" is only a fallback.
  entry.content = string_member(item, "content_html");
  if (!entry.content) entry.content = string_member(item, "content_text");
  return entry;
}

// The reader's own text without its "[json.exception.parse_error.101] " tag:
// where the JSON breaks and why.
std::string parse_error_text(const json::exception& error) {
  std::string_view text = error.what();
  // Strips the text only when it starts with "[json." and holds "] "; otherwise the message is
  // kept whole.
  if (const auto tag_end = text.find("] "); text.starts_with("[json.") && tag_end != text.npos) {
    text.remove_prefix(tag_end + 2);
  }
  return std::string(text);
}

}  // namespace

ParsedFeed parse_json_feed(std::string_view text, const Url* base) {
  json document;
  try {
    // Far deeper than any feed's items and extensions: a value nested deeper
    // is read but not kept.
    document = read_outside_json(text, {.too_deep = TooDeepJson::drop_value}).document;
  } catch (const json::exception& error) {  // a syntax error, or a number past a double's range
    throw FeedParseError("not a feed: the body is not valid JSON (" + parse_error_text(error) +
                         ")");
  }
  const auto version = document.is_object() ? string_member(document, "version") : std::nullopt;
  // The version only has to contain "jsonfeed.org/version/" somewhere, so any scheme or version
  // number is accepted.
  if (!version || version->find("jsonfeed.org/version/") == std::string::npos) {
    throw FeedParseError("not a feed: JSON without a JSON Feed version");
  }
  ParsedFeed feed;
  feed.title = non_blank_member(document, "title");
  const std::vector<Person> feed_authors = authors_of(document);
  // A missing or non-array "items" gives a feed with no entries rather than an error, and items
  // that are not objects are skipped.
  if (const auto items = document.find("items"); items != document.end() && items->is_array()) {
    for (const json& item : *items) {
      if (item.is_object()) feed.entries.push_back(read_item(item, feed_authors, base));
    }
  }
  return feed;
}

}  // namespace zelvo::ingest
