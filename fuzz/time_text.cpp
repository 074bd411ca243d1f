// Fuzz target: the time parsers (RFC 3339, RFC 2822, SQL time texts and the
// lenient feed dates), each value read back through the formatters.

#include "common/time/time_text.hpp"

#include "fuzz_input.hpp"
#include "ingest/feeds/feed_dates.hpp"

namespace {

void format_back(const std::optional<zelvo::UtcTime>& time) {
  if (!time) return;
  // What the system writes, it reads back to the same instant.
  if (zelvo::parse_rfc3339(zelvo::format_rfc3339(*time)) != time) __builtin_trap();
  (void)zelvo::format_sqlite_datetime(*time);
  (void)zelvo::iso_week(*time);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zelvo::fuzz::as_text(data, size);
  format_back(zelvo::parse_rfc3339(text));
  format_back(zelvo::parse_rfc2822(text));
  format_back(zelvo::parse_sqlite_datetime(text));
  format_back(zelvo::ingest::parse_feed_date(text));
  (void)zelvo::parse_rfc3339_with_offset(text);
  (void)zelvo::parse_rfc2822_with_offset(text);
  (void)zelvo::parse_datetime_with_offset(text);
  return 0;
}
