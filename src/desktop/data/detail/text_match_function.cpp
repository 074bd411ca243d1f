#include "desktop/data/detail/text_match_function.hpp"

#include <string_view>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "desktop/data/detail/like_matcher.hpp"

namespace zelvo::desktop::detail {
namespace {

// The text as LIKE reads it: up to its first NUL byte.
std::string_view as_like_reads(std::string_view value) { return value.substr(0, value.find('\0')); }

bool icontains(std::string_view text_value, std::string_view part_value) {
  const std::string_view text = as_like_reads(text_value);
  const std::string_view part = as_like_reads(part_value);
  const bool valid_utf8 = text::is_valid_utf8(text);
  if (valid_utf8 && LikeMatcher::bytewise_exact(part)) return ascii::icontains(text, part);
  // SQLite reads such texts in its own way: its matcher decides.
  return LikeMatcher(part).matches(text, valid_utf8);
}

}  // namespace

void register_icontains(db::Connection& connection) {
  connection.define_text_predicate(kIcontainsFunction, icontains);
}

}  // namespace zelvo::desktop::detail
