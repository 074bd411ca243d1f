#include "desktop/detail/text_match_function.hpp"

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "common/text/ascii.hpp"

namespace zelvo::desktop::detail {
namespace {

std::string_view text_of(sqlite3_value* value) {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (!bytes) return {};
  return {bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

void icontains(sqlite3_context* context, int, sqlite3_value** arguments) {
  if (sqlite3_value_type(arguments[0]) == SQLITE_NULL ||
      sqlite3_value_type(arguments[1]) == SQLITE_NULL) {
    sqlite3_result_int(context, 0);
    return;
  }
  sqlite3_result_int(context, ascii::icontains(text_of(arguments[0]), text_of(arguments[1])));
}

}  // namespace

void register_icontains(db::Connection& connection) {
  const int status = sqlite3_create_function(connection.handle(), kIcontainsFunction, 2,
                                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                             nullptr, icontains, nullptr, nullptr);
  if (status != SQLITE_OK) {
    throw db::Error(status, std::string("cannot register ") + kIcontainsFunction + ": " +
                                sqlite3_errstr(status));
  }
}

}  // namespace zelvo::desktop::detail
