/*
 * Keeps tweets as items, plus a user-id cache and per-label checkpoints. store_tweet derives the
 * item URL, looks it up, and inserts with ON CONFLICT DO NOTHING. Only when a row was actually
 * added does it store the indicators against last_insert_rowid. The id and checkpoint pairs are
 * read through single_text and written through upsert, each preparing its statement on every call.
 */
#include "ingest/twitter/twitter_store.hpp"

#include "common/db/item_lookup.hpp"
#include "extract/text_iocs.hpp"

namespace zelvo::ingest {
namespace {

// Parameters ?1 to ?9 map in order to source, source_url, item_url, title, author, published_at,
// first_seen_at, country and confidence; is_junk is fixed at 0. A URL stored meanwhile makes the
// insert add nothing.
constexpr std::string_view kInsertTweet =
    "INSERT INTO items(source, source_url, item_url, title, author, published_at, first_seen_at, "
    "is_junk, country, confidence) VALUES(?1,?2,?3,?4,?5,?6,?7,0,?8,?9) "
    "ON CONFLICT(item_url) DO NOTHING";

// Any db::Error, whether no row or a failing query, reads as not stored, which leaves the insert
// as the deciding check.
bool is_stored(db::Connection& conn, std::string_view item_url) {
  try {
    db::find_item_id_by_url(conn, item_url);
    return true;
  } catch (const db::Error&) {
    return false;  // no row, or a failing look-up: the insert decides
  }
}

// Inserts the tweet's row unless another stored it meanwhile; true when
// the row was added.
bool insert_tweet(db::Statement& insert, std::string_view label, const Tweet& tweet,
                  std::string_view item_url, std::string_view now_text, std::string_view web_root) {
  // Binds label as source, web_root as source URL, "" as country and "Medium" as confidence; a
  // zero result from run means the conflict clause skipped the row.
  return insert
             .bind_all(label, web_root, item_url, tweet_title(tweet.text), tweet.author_id,
                       tweet.created_at, now_text, std::string_view(""), std::string_view("Medium"))
             .run() != 0;
}

// Only the first column of the first row is read; no row gives none.
std::optional<std::string> single_text(db::Connection& conn, std::string_view sql,
                                       std::string_view key) {
  auto statement = conn.prepare(sql);
  statement.bind(1, key);
  if (!statement.step()) return std::nullopt;
  return statement.column_text(0);
}

void upsert(db::Connection& conn, std::string_view sql, std::string_view key,
            std::string_view value) {
  conn.prepare(sql).bind_all(key, value).run();
}

}  // namespace

std::string tweet_item_url(std::string_view web_root, std::string_view tweet_id) {
  return std::string(web_root) + "/i/web/status/" + std::string(tweet_id);
}

// "a\r\nb" gives "a", but "a\r" with no line feed keeps its "\r", because the cut applies only
// when a line feed was found.
std::string tweet_title(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

TweetOutcome store_tweet(db::CachedConnection& conn, std::string_view label, const Tweet& tweet,
                         const std::vector<extract::FoundIoc>& iocs, std::string_view now_text,
                         std::string_view web_root) {
  const std::string item_url = tweet_item_url(web_root, tweet.id);
  if (is_stored(conn.connection(), item_url)) return TweetOutcome::already_stored;
  if (!insert_tweet(*conn.prepare_cached(kInsertTweet), label, tweet, item_url, now_text,
                    web_root)) {
    return TweetOutcome::already_stored;
  }
  (void)extract::store_found_iocs(conn, conn.connection().last_insert_rowid(), iocs, now_text);
  return TweetOutcome::stored;
}

std::optional<std::string> load_twitter_user_id(db::Connection& conn, std::string_view username) {
  return single_text(conn, "SELECT user_id FROM twitter_users WHERE username=?1", username);
}

void save_twitter_user_id(db::Connection& conn, std::string_view username,
                          std::string_view user_id) {
  // An existing username has its user_id replaced.
  upsert(conn,
         "INSERT INTO twitter_users(username, user_id) VALUES (?1,?2)\n"
         "         ON CONFLICT(username) DO UPDATE SET user_id=excluded.user_id",
         username, user_id);
}

std::optional<std::string> load_since_id(db::Connection& conn, std::string_view label) {
  // The IS NOT NULL filter makes a row with a NULL since_id read as none.
  return single_text(
      conn, "SELECT since_id FROM twitter_checkpoints WHERE label=?1 AND since_id IS NOT NULL",
      label);
}

void save_since_id(db::Connection& conn, std::string_view label, std::string_view since_id) {
  upsert(conn,
         "INSERT INTO twitter_checkpoints(label, since_id) VALUES (?1,?2)\n"
         "         ON CONFLICT(label) DO UPDATE SET since_id=excluded.since_id",
         label, since_id);
}

}  // namespace zelvo::ingest
