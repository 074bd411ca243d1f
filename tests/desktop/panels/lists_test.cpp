// The central panel's logic without drawing: Refresh, the IOC filter and the
// VirusTotal report links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../lists_fixture.hpp"
#include "desktop/panels/ioc_filter.hpp"
#include "desktop/panels/toolbar.hpp"

namespace zelvo::desktop {
namespace {

using testing_support::Lists;

// The fixture's clock, so the refresh here loads against the same time as the fixture's first
// load.
const UtcTime kNow = testing_support::kListsNow;

// The fixture has three items with one ip indicator each. This test adds a fourth item and a
// second indicator for item 1 after that load, so the counts show which table reloaded: indicators
// rise to 4 while items stay at 3.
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
  // The row has item id 4217, a value with an uppercase É and the type "Domain", so case folding,
  // the type and the id are each tested.
  const IocRow row{4217, "Évil.Example", "Domain", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(ioc_matches_filter(row, ioc_filter_key(GetParam().typed)), GetParam().passes)
      << GetParam().typed;
}

// An empty or blank filter passes every row. The key is trimmed and lower-cased, É included, and
// it matches a substring of the value, of the type or of the id's digits ("21" lies inside 4217,
// while "42170" does not). "evil.example" fails because É lowers to é, not to e.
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

// Only the exact lowercase names ip, md5, sha1, sha256 and domain give a link; the three hash
// types share the file page, and uppercase IP or any other type gives nullopt.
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
