#pragma once
// ingest-single: one web page named by the analyst, stored as an item
// together with the detection rules written in its text. No indicators and
// no tags are extracted for it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "ingest/article/article_text.hpp"

namespace zelvo::ingest {

// The Accept header of the page request.
inline constexpr std::string_view SINGLE_PAGE_ACCEPT =
    "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1";

// What was stored for the page.
struct SinglePageResult {
  std::int64_t item_id = 0;
  std::size_t rules_added = 0;
  std::string source;
  std::optional<std::string> title;
};

// Fetches `url` through `client`; a failed request or a status of 400 and
// above throws the client's error before the database is touched. Then
// opens the database at `db_path` with the schema and stores the page under
// `url` exactly as given (insert_feed_item): source `source` when given,
// else the URL's host, else "Manual"; source URL the site root; the page's
// title, author and publication time; `now` as first-seen time; and its text
// (single_page_text). Finally stores the rules that the text as a reader sees
// it and its side text hold (code blocks and highlighters' tables read in
// their lines, as the feed roads read them), all of them or none. Database errors end the call
// unchanged; a stored item stays stored.
SinglePageResult ingest_single_page(const http::Client& client, std::string_view url,
                                    const std::optional<std::string>& source,
                                    const std::filesystem::path& db_path, UtcTime now);

// The text stored for the page at `url` whose HTML is `html`: its main text
// (html_to_main_text, possibly empty); pages of the vendor's research blog
// get extract_article's choice among key section, AMP page and main text,
// fetching AMP pages through `client` when needed. With it the side text
// and the reader's text of the page (html_to_main_text_and_side), which the
// rule finder reads.
ArticleText single_page_text(const http::Client& client, std::string_view url,
                             std::string_view html);

// The lines printed after a successful store, in order: "[ingest:url]
// extracted <n> detection artifacts for item_id=<id>" when rules were added,
// then "[ingest:url] source='<source>' url=<url> title='<title>'" with
// "<none>" for a page without title.
std::vector<std::string> single_page_lines(const SinglePageResult& result, std::string_view url);

}  // namespace zelvo::ingest
