#pragma once
// ingest-single-feed: one feed collected once, in the foreground, entry after
// entry, for trying a feed out.

#include <string_view>

#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "ingest/feed_run/feed_output.hpp"

namespace zelvo::ingest {

// The feed tasks' entry pipeline with these differences: no window, no
// magazine name (the source is the feed's title, else `feed_url`), no source
// metadata, links holding '|' are skipped, pages are fetched once (no
// rate-limited route, no retry) and a failed or empty page skips its entry,
// the text is the page's main text (a blank one skips the entry; its
// indicators are searched in the main text as a reader sees it), and the
// lines read "[!] upsert failed: ", "[ingest:url] extracted
// <n> detection artifacts for item_id=<id>" and, after the last entry,
// "[+] Ingested: " and the source.
//
// Throws the error of the feed fetch; "<feed_url> is not a feed (RSS, Atom or
// JSON Feed)" over "parse failed" and the parser's reason; the error of
// opening the database at `db_path`, of an item lookup (db::NoRowError when
// no row has the fetched link) or of a rule extraction (the item's rules are
// stored together or not at all); entries handled before stay stored.
void ingest_single_feed(const http::Client& client, std::string_view feed_url,
                        std::string_view db_path, UtcTime now, FeedOutput output);

}  // namespace zelvo::ingest
