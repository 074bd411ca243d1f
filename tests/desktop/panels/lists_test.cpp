// The central panel's logic without drawing: the search, the row limits,
// Refresh, the count line, the IOC filter and the VirusTotal report links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../console_database.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/panels/ioc_filter.hpp"
#include "desktop/panels/toolbar.hpp"
#include "desktop/state/list_refresh.hpp"

namespace zelvo::desktop {
namespace {

using ::testing::HasSubstr;
using testing_support::ConsoleDatabase;

const UtcTime kNow = *parse_rfc3339("2030-06-01T12:00:00Z");

class Lists : public ::testing::Test {
 protected:
  Lists() {
    for (int i = 1; i <= 3; ++i) {
      const auto item = base.add_item("https://a.example/" + std::to_string(i),
                                      "2025-01-0" + std::to_string(i) + "T00:00:00Z");
      base.add_ioc(item, "ip", "192.0.2." + std::to_string(i));
    }
    refresh_items(app, kNow);
    refresh_ioc_list(app);
  }

  ConsoleDatabase base;
  ConsoleApp app{db::CachedConnection(db::Connection::open(base.path())), base.path()};
};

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

  app.items.search_query = " \t ";
  run_search(app);
  EXPECT_FALSE(app.items.search_active);
  EXPECT_TRUE(app.items.search_hits.empty());
  EXPECT_EQ(count_line(app), "Showing 3 of 3 items");

  app.items.search_query = "nothing matches this";
  run_search(app);
  EXPECT_TRUE(app.items.search_active);
  EXPECT_EQ(count_line(app), "Showing 0 of 0 items");
  refresh_view(app, kNow);
  EXPECT_FALSE(app.items.search_active);
  EXPECT_EQ(app.items.search_query, "");
  EXPECT_EQ(count_line(app), "Showing 3 of 3 items");
}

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
  apply_row_limit(app, 50, kNow);
  EXPECT_EQ(app.items.search_hits.size(), 50u);
  EXPECT_EQ(app.items.rows.size(), 63u);

  app.ioc_view = true;
  base.add_ioc(1, "md5", "d41d8cd98f00b204e9800998ecf8427e");
  apply_row_limit(app, 250, kNow);
  EXPECT_EQ(app.iocs.limit, 250u);
  EXPECT_EQ(count_line(app), "Showing 4 IOCs");
  EXPECT_THAT(row_limit_choices(true), ::testing::ElementsAre(250u, 500u, 1000u));
  EXPECT_THAT(row_limit_choices(false), ::testing::ElementsAre(50u, 100u, 250u));
}

TEST_F(Lists, RefreshInTheIocViewReloadsOnlyTheIndicators) {
  base.add_item("https://c.example/new", "2025-02-01T00:00:00Z");
  base.add_ioc(1, "domain", "evil.example");
  app.ioc_view = true;
  refresh_view(app, kNow);
  EXPECT_EQ(app.iocs.rows.size(), 4u);
  EXPECT_EQ(app.items.rows.size(), 3u);
}

struct FilterCase {
  const char* typed;
  bool passes;
};

class IocFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(IocFilter, MatchesValueTypeOrItemIdIgnoringCase) {
  const IocRow row{4217, "Évil.Example", "Domain", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(ioc_matches_filter(row, ioc_filter_key(GetParam().typed)), GetParam().passes)
      << GetParam().typed;
}

INSTANTIATE_TEST_SUITE_P(Filters, IocFilter,
                         ::testing::Values(FilterCase{"", true}, FilterCase{"   ", true},
                                           FilterCase{" ÉVIL ", true},  // full Unicode lower-casing
                                           FilterCase{"domain", true}, FilterCase{"21", true},
                                           FilterCase{"4217", true}, FilterCase{"42170", false},
                                           FilterCase{"ip", false},
                                           FilterCase{"evil.example", false}));

struct LinkCase {
  const char* type;
  std::optional<std::string> link;
};

class VtReportLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(VtReportLink, ExistsForExactTypeNamesOnly) {
  EXPECT_EQ(vt_report_link(GetParam().type, "x1"), GetParam().link) << GetParam().type;
}

INSTANTIATE_TEST_SUITE_P(
    Types, VtReportLink,
    ::testing::Values(LinkCase{"ip", "https://www.virustotal.com/gui/ip-address/x1"},
                      LinkCase{"md5", "https://www.virustotal.com/gui/file/x1"},
                      LinkCase{"sha1", "https://www.virustotal.com/gui/file/x1"},
                      LinkCase{"sha256", "https://www.virustotal.com/gui/file/x1"},
                      LinkCase{"domain", "https://www.virustotal.com/gui/domain/x1"},
                      LinkCase{"IP", std::nullopt}, LinkCase{"email", std::nullopt},
                      LinkCase{"cve", std::nullopt}, LinkCase{"url", std::nullopt}));

}  // namespace
}  // namespace zelvo::desktop
