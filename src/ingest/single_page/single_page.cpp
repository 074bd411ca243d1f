/*
 * Fetches one page and stores it as an item, then stores the detection rules found in its text.
 * The HTML is fetched once and read twice: once for its metadata and once by single_page_text for
 * the stored text. Writing starts only after both reads succeed, with the item insert and then the
 * rules in their own transaction. single_page_lines then formats what the returned
 * SinglePageResult holds.
 */
#include "ingest/single_page/single_page.hpp"

#include <fmt/format.h>

#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "common/db/schema.hpp"
#include "common/url/url.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/article/page_metadata.hpp"
#include "ingest/article/vendor_article.hpp"
#include "ingest/article/vendor_hosts.hpp"
#include "ingest/store/item_store.hpp"
#include "ingest/store/page_source.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {
namespace {

// The source and source URL of a page without a usable host.
constexpr std::string_view kNoHost = "Manual";

std::string fetch_page_html(const http::Client& client, std::string_view url) {
  const http::Response response = client.get(url, {{"Accept", std::string(SINGLE_PAGE_ACCEPT)}});
  // A status of 400 or above throws here, before the database is opened, so nothing is stored for
  // an error page.
  if (response.status() >= 400) throw http::status_error(response.status(), url);
  return response.text();
}

// A page without publication metadata passes no time to insert_feed_item.
std::optional<UtcTime> published_time(const PageMetadata& metadata) {
  if (!metadata.published) return std::nullopt;
  return metadata.published->utc;
}

// The item's rules are stored together or not at all.
std::size_t store_rules(db::Connection& conn, std::int64_t item_id, std::string_view text) {
  // The commit comes only after extraction returns, so a throw from the extractor leaves the
  // transaction uncommitted.
  db::Transaction transaction(conn);
  const std::size_t added = extract::extract_detection_artifacts(conn, item_id, text);
  transaction.commit();
  return added;
}

}  // namespace

ArticleText single_page_text(const http::Client& client, std::string_view url,
                             std::string_view html) {
  summarize::MainText main = summarize::html_to_main_text_and_side(html);
  ArticleText page{.text = std::move(main.text),
                   .side_text = std::move(main.side_text),
                   .reader_text = std::move(main.reader_text)};
  const auto parsed = Url::parse(url);
  // An unparseable URL, one without a host, or any host other than the vendor blog's keeps the
  // main text together with its reader text.
  if (!parsed || !parsed->host() || !is_vendor_blog_host(*parsed)) return page;
  // A copy is needed because page.text is moved into extract_article, and comparing against it
  // shows whether the vendor step chose another text.
  const std::string given = page.text;
  page.text = extract_article(std::move(page.text), client, *parsed, html);
  // A text the vendor step replaced is read as it is stored.
  if (page.text != given) page.reader_text.reset();
  return page;
}

SinglePageResult ingest_single_page(const http::Client& client, std::string_view url,
                                    const std::optional<std::string>& source,
                                    const std::filesystem::path& db_path, UtcTime now) {
  const std::string html = fetch_page_html(client, url);
  PageMetadata metadata = extract_page_metadata(html);
  const ArticleText page = single_page_text(client, url, html);

  db::Connection conn = db::Connection::open(db_path);
  db::ensure_schema(conn);
  SinglePageResult result{.source = page_source(source, url, kNoHost),
                          .title = std::move(metadata.title)};
  insert_feed_item(conn, result.source, site_root_url(url, kNoHost), url, result.title,
                   metadata.author, published_time(metadata), now, page.text);
  // The id is read back by the exact url the row was stored under.
  result.item_id = db::find_item_id_by_url(conn, url);
  // The rules come after the item in a separate transaction, so a failure here leaves the item
  // stored.
  result.rules_added = store_rules(conn, result.item_id, page.searched());
  return result;
}

std::vector<std::string> single_page_lines(const SinglePageResult& result, std::string_view url) {
  std::vector<std::string> lines;
  // The extraction line appears only when at least one rule was added.
  if (result.rules_added > 0) {
    lines.push_back(fmt::format("[ingest:url] extracted {} detection artifacts for item_id={}",
                                result.rules_added, result.item_id));
  }
  lines.push_back(fmt::format("[ingest:url] source='{}' url={} title='{}'", result.source, url,
                              result.title.value_or("<none>")));
  return lines;
}

}  // namespace zelvo::ingest
