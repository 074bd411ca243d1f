#pragma once
// The queries of the windowed exports: items, or the IP address and digest
// indicators of items, within an ExportWindow.

#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "publish/reports/report_window.hpp"

namespace zelvo::publish {

// "SELECT <columns> FROM items" over the window, newest item first.
db::Statement prepare_window_items(db::Connection& conn, std::string_view columns,
                                   const ExportWindow& window);

// "SELECT <columns>" over the indicators "i" of types ip, md5, sha1 and
// sha256 joined with their items "it", the items within the window, newest
// item first and an item's indicators in the order they were stored.
db::Statement prepare_window_iocs(db::Connection& conn, std::string_view columns,
                                  const ExportWindow& window);

}  // namespace zelvo::publish
