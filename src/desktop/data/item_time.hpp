#pragma once
// Publication times of the items list: the stored text read as a relaxed
// RFC 3339 date-time and written back in one form.

#include <optional>
#include <string>
#include <string_view>

#include "common/time/time_text.hpp"

namespace zelvo::desktop {

// Reads RFC 3339 with "T", "t" or a space between date and time and the zone
// as "Z"/"z", a numeric offset ("+02:00", "+0200") or the word "UTC" (after
// the time or a blank). SQLite's own "2025-03-14 09:30:15", which has no zone,
// does not read.
std::optional<UtcTime> parse_relaxed_rfc3339(std::string_view text);

// `text` as UTC with whole seconds, "2025-03-14T09:30:15Z"; `now` in that form
// when the text does not read.
std::string normalise_published(std::string_view text, UtcTime now);

}  // namespace zelvo::desktop
