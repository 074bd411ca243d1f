/*
 * Reduces the feed list in one pass, first on exact bytes, then on a host/path key, and renders
 * the counts and the removed URLs as log text.
 */
#include "ingest/feeds/feed_list.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <unordered_set>

#include "common/text/ascii.hpp"

namespace zelvo::ingest {
namespace {

void append_removed(std::string& report, std::string_view heading,
                    const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  report += fmt::format("[feeds] {} removed:\n  - {}\n", heading, fmt::join(urls, "\n  - "));
}

}  // namespace

std::string host_path_key(const Url& url) {
  std::string key = ascii::to_lower(url.hostname());
  const std::string_view path = url.pathname();
  key += path.empty() ? "/" : path;
  return key;
}

ReducedFeedList reduce_feed_list(const std::vector<std::string>& urls) {
  ReducedFeedList list;
  // Views into the caller's strings, which stay valid for the whole loop.
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::string> keys;
  for (const auto& url : urls) {
    if (!seen.insert(url).second) {
      list.exact_duplicates.push_back(url);
      continue;
    }
    const auto parsed = Url::parse(url);
    if (!parsed || keys.insert(host_path_key(*parsed)).second) {
      list.urls.push_back(url);
    } else {
      list.host_path_duplicates.push_back(url);
    }
  }
  return list;
}

std::string feed_list_report(const ReducedFeedList& list) {
  std::string report = fmt::format(
      "[feeds] loaded: {} unique | dropped exact dupes: {} | dropped host/path dupes: {}\n",
      list.urls.size(), list.exact_duplicates.size(), list.host_path_duplicates.size());
  append_removed(report, "exact duplicates", list.exact_duplicates);
  append_removed(report, "host/path duplicates", list.host_path_duplicates);
  return report;
}

}  // namespace zelvo::ingest
