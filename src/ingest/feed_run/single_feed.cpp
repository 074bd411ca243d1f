#include "ingest/feed_run/single_feed.hpp"

#include "ingest/feed_run/detail/feed_pipeline.hpp"

namespace zelvo::ingest {

void ingest_single_feed(const http::Client& client, std::string_view feed_url,
                        std::string_view db_path, UtcTime now, FeedOutput output) {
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

}  // namespace zelvo::ingest
