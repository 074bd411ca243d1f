#pragma once
// Dates as feeds write them: RFC 2822 in RSS, RFC 3339 in Atom and JSON Feed,
// and the common malformed variants of both.

#include <optional>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::ingest {

// Reads an RFC 3339 or RFC 2822 date and, failing those, the variants real
// feeds carry: ISO dates without seconds, offset or time ("2024-05-01"), the
// reduced precisions of W3C-DTF ("2024-05", "2024": the first day they name),
// offsets without a colon ("+0200"), "UTC"/"GMT" after an ISO time, RFC 2822
// dates without a zone or with a zone name it does not define ("CEST") or
// without a time ("1 May 2024": midnight), the asctime form ("Wed May  1
// 10:15:30 2024"), and runs of white space. A missing or unknown zone is
// taken as UTC. A date outside the years UtcTime holds whole (1678-2261)
// is no date.
std::optional<UtcTime> parse_feed_date(std::string_view text);

}  // namespace zelvo::ingest
