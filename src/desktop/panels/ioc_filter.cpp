/*
 * Filters IOC rows held in memory and maps an indicator type to its VirusTotal report page. The
 * filter passed to ioc_matches_filter is meant to come from ioc_filter_key, so both sides of each
 * comparison are lower-cased.
 */
#include "desktop/panels/ioc_filter.hpp"

#include <array>
#include <utility>

#include "common/text/text.hpp"
#include "desktop/look/settings.hpp"

namespace zelvo::desktop {
namespace {

// The three hash types share the file page; lookup scans this table for an exact type match and
// takes the first entry that matches.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kReportPaths = {{
    {"ip", "/gui/ip-address/"},
    {"md5", "/gui/file/"},
    {"sha1", "/gui/file/"},
    {"sha256", "/gui/file/"},
    {"domain", "/gui/domain/"},
}};

}  // namespace

std::string ioc_filter_key(std::string_view typed) { return text::to_lower(text::trim(typed)); }

bool ioc_matches_filter(const IocRow& row, std::string_view filter) {
  if (filter.empty()) return true;
  // The filter itself is not lower-cased here. For example, the filter "12" matches a row with
  // item_id 3120 even when neither its value nor its type contains "12".
  return text::to_lower(row.value).find(filter) != std::string::npos ||
         text::to_lower(row.type).find(filter) != std::string::npos ||
         std::to_string(row.item_id).find(filter) != std::string::npos;
}

std::optional<std::string> vt_report_link(std::string_view type, std::string_view value) {
  for (const auto& [name, path] : kReportPaths) {
    if (type == name)
      return std::string(settings::kVirusTotalWeb) + std::string(path) + std::string(value);
  }
  return std::nullopt;
}

}  // namespace zelvo::desktop
