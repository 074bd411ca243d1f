#pragma once
// Feeds and article pages served by the local test server for the
// ingestion soak and hostile-input tests: each feed on a host of its own
// below .localhost, so that hosts are rate-limited apart as on the web.

#include <chrono>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"
#include "support/http_server.hpp"

namespace zelvo::test {

// A page whose article has `heading`, 70 words, then `text`: enough words
// for its article text to be taken.
inline std::string article_page_html(std::string_view heading, std::string_view text = {}) {
  std::string words;
  for (int i = 0; i < 70; ++i) words += "word" + std::to_string(i) + " ";
  return "<html><body><article><h1>" + std::string(heading) + "</h1><p>" + words +
         std::string(text) + "</p></article></body></html>";
}

// "http://feed<n>.localhost:<port><path>" on `server`.
inline std::string feed_host_url(const HttpServer& server, int feed, std::string_view path) {
  return "http://feed" + std::to_string(feed) + ".localhost:" + std::to_string(server.port()) +
         std::string(path);
}

// An RSS 2.0 document of `items`.
inline std::string rss_document(std::string_view title, std::string_view items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + std::string(title) +
         "</title>" + std::string(items) + "</channel></rss>";
}

// An RSS item published an hour before now, inside every time window.
inline std::string recent_rss_item(std::string_view title, std::string_view link) {
  static const std::string published =
      format_utc(utc_now() - std::chrono::hours(1), "%a, %d %b %Y %T GMT");
  return "<item><title>" + std::string(title) + "</title><link>" + std::string(link) +
         "</link><pubDate>" + published + "</pubDate></item>";
}

}  // namespace zelvo::test
