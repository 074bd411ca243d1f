/*
 * Runs the shared entry pipeline once for a single feed, in the foreground, with no window, no
 * source metadata and a failure policy that ends the run. ingest_single_feed wraps the call and
 * turns only an unparsable feed into a readable error, keeping the parser's error nested inside
 * it; every other exception passes up unchanged.
 */
#include "ingest/feed_run/single_feed.hpp"

#include <exception>
#include <stdexcept>
#include <string>

#include "ingest/feed_run/detail/feed_pipeline.hpp"
#include "ingest/feeds/feed_fetch.hpp"

namespace zelvo::ingest {
namespace {

void run_single_feed(const http::Client& client, std::string_view feed_url,
                     std::string_view db_path, UtcTime now, FeedOutput output) {
  // A named empty map that stays alive for the whole pipeline call.
  const config::SourceMetaMap no_source_meta;
  run_feed_pipeline(
      {.client = client,
       .feed_url = feed_url,
       .db_path = db_path,
       .source_meta = no_source_meta,
       .now = now},
      {.prefix = "[!] ",
       .closing = "[+] Ingested: ",
       .failures = FailurePolicy(FailurePolicy::Mode::end_run),
       .magazine_source = false,
       .window = nullptr,
       .reject_piped_links = true,
       .page_route = PageRoute::once,
       .text_rule = TextRule::main_text,
       .tag_items = true,
       .rules_added = "[ingest:url] extracted {added} detection artifacts for item_id={id}",
       .rules_failure = {}},
      output);
}

}  // namespace

void ingest_single_feed(const http::Client& client, std::string_view feed_url,
                        std::string_view db_path, UtcTime now, FeedOutput output) {
  try {
    // Entries stored before a thrown error stay stored; nothing here undoes them.
    run_single_feed(client, feed_url, db_path, now, output);
  } catch (const FeedUnparsed&) {
    // throw_with_nested keeps the caught FeedUnparsed inside the new runtime_error, so a caller
    // can still reach the parser's reason through std::rethrow_if_nested.
    std::throw_with_nested(std::runtime_error(http::url_without_credentials(feed_url) +
                                              " is not a feed (RSS, Atom or JSON Feed)"));
  }
}

}  // namespace zelvo::ingest
