// Name-based version 5 UUIDs: the published reference values, and a name or
// namespace that differs in one byte gives another id.

#include "common/platform/name_uuid.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zelvo::platform {
namespace {

constexpr std::string_view kDnsNamespace = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

TEST(NameBasedUuid, MatchesTheReferenceValuesAndSeparatesNames) {
  EXPECT_EQ(name_based_uuid(kDnsNamespace, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_EQ(name_based_uuid(kDnsNamespace, ""), "4ebd0208-8328-5d69-8c44-ec50939c0967");
  // Names are bytes: an embedded NUL and everything after it count.
  const std::string with_nul("a\0b", 3);
  EXPECT_NE(name_based_uuid(kDnsNamespace, with_nul), name_based_uuid(kDnsNamespace, "a"));
  EXPECT_NE(name_based_uuid(kDnsNamespace, "python.org"),
            name_based_uuid("6ba7b811-9dad-11d1-80b4-00c04fd430c8", "python.org"));
  EXPECT_THROW(name_based_uuid("not-a-uuid", "x"), std::invalid_argument);
  // A namespace refused, or another one between, leaves the next id of the
  // first namespace as it was.
  EXPECT_EQ(name_based_uuid(kDnsNamespace, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  EXPECT_THROW(name_based_uuid("", "x"), std::invalid_argument);
  EXPECT_EQ(name_based_uuid(kDnsNamespace, ""), "4ebd0208-8328-5d69-8c44-ec50939c0967");
}

}  // namespace
}  // namespace zelvo::platform
