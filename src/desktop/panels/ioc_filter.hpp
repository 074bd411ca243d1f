#pragma once
// What the IOC table shows of its rows: the filter typed above it, and the
// VirusTotal report page an indicator links to. Plain functions over the rows
// in memory; nothing here queries.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/data/item_queries.hpp"

namespace zelvo::desktop {

// The filter as the table applies it: the typed text trimmed and lower-cased
// (full Unicode lower-casing).
std::string ioc_filter_key(std::string_view typed);

// True when `filter` (already a filter key) is empty, or when the row's
// lower-cased value or type, or its item id in decimal, contains it.
bool ioc_matches_filter(const IocRow& row, std::string_view filter);

// The VirusTotal web report of an indicator: "/gui/ip-address/" for "ip",
// "/gui/file/" for "md5", "sha1" and "sha256", "/gui/domain/" for "domain",
// after the address in settings, followed by the value. The type must match
// exactly (letter case too); any other type has no report.
std::optional<std::string> vt_report_link(std::string_view type, std::string_view value);

}  // namespace zelvo::desktop
