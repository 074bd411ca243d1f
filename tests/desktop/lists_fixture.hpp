#pragma once
// A console whose tables are loaded from three items with one indicator
// each, for the tests of the list reloads, the search and the central
// panel's logic.

#include <gtest/gtest.h>

#include <string>

#include "console_database.hpp"
#include "desktop/state/console_app.hpp"
#include "desktop/state/list_refresh.hpp"

namespace zelvo::desktop::testing_support {

inline const UtcTime kListsNow = *parse_rfc3339("2030-06-01T12:00:00Z");

class Lists : public ::testing::Test {
 protected:
  Lists() {
    for (int i = 1; i <= 3; ++i) {
      const auto item = base.add_item("https://a.example/" + std::to_string(i),
                                      "2025-01-0" + std::to_string(i) + "T00:00:00Z");
      base.add_ioc(item, "ip", "192.0.2." + std::to_string(i));
    }
    refresh_items(app, kListsNow);
    refresh_ioc_list(app);
  }

  ConsoleDatabase base;
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
};

}  // namespace zelvo::desktop::testing_support
