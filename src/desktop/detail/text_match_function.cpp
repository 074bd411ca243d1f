/*
 * Registers a two-argument SQL function that tells whether the first text contains the second,
 * ignoring ASCII case; NULL in either argument gives 0. When the text is valid UTF-8 and the part
 * passes bytewise_exact, a plain ASCII case-insensitive search answers; otherwise LikeMatcher
 * decides.
 */
#include "desktop/detail/text_match_function.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "desktop/detail/like_matcher.hpp"

namespace zelvo::desktop::detail {
namespace {

// The text as LIKE reads it: up to its first NUL byte.
std::string_view text_of(sqlite3_value* value) {
  // The text is fetched before its length, because the byte count describes the text conversion; a
  // null pointer becomes an empty text.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!bytes) return "";
  const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  return text.substr(0, text.find('\0'));
}

void icontains(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  const std::string_view text = text_of(arguments[0]);
  const std::string_view part = text_of(arguments[1]);
  const bool valid_utf8 = text::is_valid_utf8(text);
  if (valid_utf8 && LikeMatcher::bytewise_exact(part)) {
    sqlite3_result_int(context, ascii::icontains(text, part));
    return;
  }
  // SQLite reads such texts in its own way: its matcher decides.
  sqlite3_result_int(context, LikeMatcher(part).matches(text, valid_utf8));
}

}  // namespace

void register_icontains(db::Connection& connection) {
  // DETERMINISTIC lets SQLite treat equal arguments as giving equal results. A registration
  // failure throws with SQLite's message.
  const int status = sqlite3_create_function(connection.handle(), kIcontainsFunction, 2,
                                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                             nullptr, icontains, nullptr, nullptr);
  if (status != SQLITE_OK) {
    throw db::Error(status, std::string("cannot register ") + kIcontainsFunction + ": " +
                                sqlite3_errstr(status));
  }
}

}  // namespace zelvo::desktop::detail
