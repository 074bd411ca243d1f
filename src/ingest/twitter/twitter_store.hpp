#pragma once
// What the X/Twitter collectors keep in the database: tweets as items (with
// the indicators of their text), and for user timelines the user-id cache
// (twitter_users) and the newest tweet id seen per label
// (twitter_checkpoints). Every value crosses this interface as text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "common/db/statement_cache.hpp"
#include "extract/text_iocs.hpp"

namespace zelvo::ingest {

// One tweet of an API answer, with the members it is stored from.
struct Tweet {
  std::string id;
  std::string text;
  std::optional<std::string> created_at;  // as received
  std::string author_id;                  // "" when absent
};

enum class TweetOutcome { stored, already_stored };

// "<web root>/i/web/status/<id>".
std::string tweet_item_url(std::string_view web_root, std::string_view tweet_id);

// The first line of a tweet: everything before the first line feed, without
// a carriage return that ends it.
std::string tweet_title(std::string_view text);

// Stores `tweet` under tweet_item_url unless an item has that URL already
// (a failing look-up counts as not stored; one stored by another connection
// between the look-up and the insert is found by the insert, which then adds
// nothing): the item (source `label`, source URL `web_root`, the title,
// author, published time = created_at or NULL, first seen = `now_text`, not
// junk, country "", confidence "Medium"; no content) and the indicators of
// the whole text, found beforehand (extract::find_storable_iocs). Runs on the
// writer's connection, inside its open transaction (no transaction of its
// own). An indicator insert that fails alone is dropped, as
// extract_and_store_iocs drops it. Throws the database error; the caller's
// savepoint undoes what was stored of the tweet.
TweetOutcome store_tweet(db::CachedConnection& conn, std::string_view label, const Tweet& tweet,
                         const std::vector<extract::FoundIoc>& iocs, std::string_view now_text,
                         std::string_view web_root);

// The cached user id of `username`, or none.
std::optional<std::string> load_twitter_user_id(db::Connection& conn, std::string_view username);
// Inserts or replaces the cached id of `username`.
void save_twitter_user_id(db::Connection& conn, std::string_view username,
                          std::string_view user_id);

// The checkpoint of `label`, or none (no row, or a row whose since_id is NULL).
std::optional<std::string> load_since_id(db::Connection& conn, std::string_view label);
// Inserts or replaces the checkpoint of `label`.
void save_since_id(db::Connection& conn, std::string_view label, std::string_view since_id);

}  // namespace zelvo::ingest
