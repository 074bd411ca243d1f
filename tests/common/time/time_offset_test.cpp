#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/time/time_text.hpp"

namespace zelvo {
namespace {

using std::chrono::minutes;

TEST(TimeTextWithOffset, KeepsTheOffsetOfEachForm) {
  struct Case {
    std::string text;
    std::optional<OffsetTime> (*parse)(std::string_view);
    std::string utc;  // empty: no result
    int offset_minutes;
  };
  const std::vector<Case> cases = {
      {"2024-05-01T10:00:00Z", parse_rfc3339_with_offset, "2024-05-01T10:00:00+00:00", 0},
      {"2024-05-01T10:00:00-05:30", parse_rfc3339_with_offset, "2024-05-01T15:30:00+00:00", -330},
      {"Wed, 01 May 2024 10:00:00 +0200", parse_rfc2822_with_offset, "2024-05-01T08:00:00+00:00",
       120},
      {"Wed, 01 May 2024 10:00:00 EST", parse_rfc2822_with_offset, "2024-05-01T15:00:00+00:00",
       -300},
      {"2024-05-01 10:00:00 +0200", parse_datetime_with_offset, "2024-05-01T08:00:00+00:00", 120},
      {"2024-05-01 10:00:00 -01:00", parse_datetime_with_offset, "2024-05-01T11:00:00+00:00", -60},
      {"2024-05-01 10:00:00", parse_datetime_with_offset, "", 0},
      {"2024-05-01 10:00:00 +02", parse_datetime_with_offset, "", 0},
      {"2024-05-01 10:00:00 +0200 ", parse_datetime_with_offset, "", 0},
      {"2024-05-01T10:00:00 +0200", parse_datetime_with_offset, "", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = c.parse(c.text);
    if (c.utc.empty()) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(format_rfc3339(parsed->utc), c.utc) << c.text;
    EXPECT_EQ(parsed->offset, minutes(c.offset_minutes)) << c.text;
  }
}

}  // namespace
}  // namespace zelvo
