// Reloading the tables from the console's connection, the keyword search and
// the row limits, observed through the central panel's count line.
#include "desktop/state/list_refresh.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../lists_fixture.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/panels/toolbar.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using testing_support::Lists;

const UtcTime kNow = testing_support::kListsNow;

TEST_F(Lists, ASearchShowsItsHitsUntilABlankQueryOrRefresh) {
  app.items.search_query = "  192.0.2.2 ";
  run_search(app);
  EXPECT_TRUE(app.items.search_active);
  ASSERT_EQ(app.items.search_hits.size(), 1u);
  EXPECT_EQ(app.items.search_hits[0].item_url, "https://a.example/2");
  EXPECT_EQ(count_line(app), "Showing 1 of 1 items");

  // A refresh of the items keeps the results on show.
  refresh_items(app, kNow);
  EXPECT_EQ(count_line(app), "Showing 1 of 1 items");

  // A query of only spaces and a tab counts as blank: the search ends, its hits are cleared and
  // the count line goes back to the whole list.
  app.items.search_query = " \t ";
  run_search(app);
  EXPECT_FALSE(app.items.search_active);
  EXPECT_TRUE(app.items.search_hits.empty());
  EXPECT_EQ(count_line(app), "Showing 3 of 3 items");

  app.items.search_query = "nothing matches this";
  run_search(app);
  EXPECT_TRUE(app.items.search_active);
  EXPECT_EQ(count_line(app), "Showing 0 of 0 items");
  // refresh_view ends the search and also empties the query, so the next frame shows all three
  // items again.
  refresh_view(app, kNow);
  EXPECT_FALSE(app.items.search_active);
  EXPECT_EQ(app.items.search_query, "");
  EXPECT_EQ(count_line(app), "Showing 3 of 3 items");
}

// Dropping the iocs table and opening a new connection on the same file makes the second search
// fail; the earlier hits must not stay on show beside the error.
TEST_F(Lists, AFailedSearchDropsTheResultsAndSaysSo) {
  app.items.search_query = "a.example";
  run_search(app);
  ASSERT_TRUE(app.items.search_active);
  base.db().connection().exec("DROP TABLE iocs");
  app.db = db::CachedConnection(db::Connection::open(base.path()));
  run_search(app);
  EXPECT_FALSE(app.items.search_active);
  EXPECT_TRUE(app.items.search_hits.empty());
  ASSERT_TRUE(app.status.has_value());
  EXPECT_THAT(app.status->text, HasSubstr("Search failed: "));
  EXPECT_FALSE(app.status->succeeded);
}

// The 60 added items plus the fixture's three give 63 rows, all shown under a limit of 100.
TEST_F(Lists, ARowLimitReloadsTheViewShownAlsoWhenAlreadyChosen) {
  for (int i = 0; i < 60; ++i)
    base.add_item("https://b.example/" + std::to_string(i), std::nullopt);
  apply_row_limit(app, 100, kNow);
  EXPECT_EQ(app.items.limit, 100u);
  EXPECT_EQ(app.items.rows.size(), 63u);
  EXPECT_EQ(count_line(app), "Showing 63 of 63 items");

  // With results shown, the search runs again with the new limit.
  app.items.search_query = "example";
  run_search(app);
  EXPECT_EQ(app.items.search_hits.size(), 63u);
  // Lowering the limit to 50 while results are shown runs the search again and cuts the hits to
  // 50, but the item rows already loaded stay at 63.
  apply_row_limit(app, 50, kNow);
  EXPECT_EQ(app.items.search_hits.size(), 50u);
  EXPECT_EQ(app.items.rows.size(), 63u);

  // In the IOC view the limit goes to iocs.limit instead; the added md5 makes four IOCs, so the
  // fixture held three.
  app.ioc_view = true;
  base.add_ioc(1, "md5", "d41d8cd98f00b204e9800998ecf8427e");
  apply_row_limit(app, 250, kNow);
  EXPECT_EQ(app.iocs.limit, 250u);
  EXPECT_EQ(count_line(app), "Showing 4 IOCs");
  // Each view offers its own choices: 250, 500 and 1000 for IOCs, 50, 100 and 250 for items, which
  // covers the limits used above.
  EXPECT_THAT(row_limit_choices(true), ::testing::ElementsAre(250u, 500u, 1000u));
  EXPECT_THAT(row_limit_choices(false), ::testing::ElementsAre(50u, 100u, 250u));
}

}  // namespace
}  // namespace zelvo::desktop
