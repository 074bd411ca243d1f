#pragma once
// ingest-single-feed: one feed collected once, in the foreground, entry after
// entry, for trying a feed out.

#include <filesystem>
#include <ostream>
#include <string_view>

#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// Fetches and parses the feed at `feed_url`, opens the database at `db_path`
// (schema applied; a schema failure is passed over), and for each entry in
// document order: fetches its link (choose_entry_link), turns the page into
// main text, stores the entry with upsert_item (source: the feed's title,
// else `feed_url`; no source metadata; `now` for every entry), looks the item
// up by the same link and stores the detection rules of the text. Entries
// without a usable link, page or text are reported on `err` and skipped; a
// failed store is reported and the lookup decides. Prints "[+] Ingested: "
// and the source on `out` at the end.
//
// Throws the error of the feed fetch or parse ("parse failed" over the
// parser's reason), of opening the database, of an item lookup (db::NoRowError
// when no row has the link) or of a rule extraction; entries handled before
// stay stored.
void ingest_single_feed(const http::Client& client, std::string_view feed_url,
                        const std::filesystem::path& db_path, UtcTime now, std::ostream& out,
                        std::ostream& err);

}  // namespace zelvo::ingest
