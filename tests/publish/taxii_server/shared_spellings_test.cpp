#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish {
namespace {

using Groups = SharedSpellings::Groups;

// Groups kept for one state serve every state linked to it by carries, in
// whatever order the carries and the keeping come; other states find none,
// and keeping groups for another state forgets the links of the old ones.
TEST(SharedSpellings, KeptGroupsServeTheStatesCarriesLinkToTheirs) {
  SharedSpellings shared;
  const auto groups = std::make_shared<const Groups>();
  shared.carry("s0", "s1");  // told before the groups of s1 were kept
  shared.keep("s1", groups);
  shared.carry("s1", "s2");
  shared.carry("x", "y");
  for (const std::string state : {"s0", "s1", "s2"}) EXPECT_EQ(shared.find(state), groups) << state;
  for (const std::string state : {"x", "y", "s3"}) EXPECT_EQ(shared.find(state), nullptr) << state;

  const auto newer = std::make_shared<const Groups>();
  shared.keep("t", newer);
  EXPECT_EQ(shared.find("t"), newer);
  EXPECT_EQ(shared.find("s2"), nullptr);
}

// A long run of carries keeps the most recent states only.
TEST(SharedSpellings, OnlyRecentCarriedStatesAreRemembered) {
  SharedSpellings shared;
  const auto groups = std::make_shared<const Groups>();
  shared.keep("s0", groups);
  // Appended rather than "s" + ...: GCC 12 at -O3 warns (-Wrestrict) about
  // the inlined operator+ of a literal and a temporary string.
  const auto state = [](int n) { return std::string("s").append(std::to_string(n)); };
  for (int i = 0; i < 1000; ++i) shared.carry(state(i), state(i + 1));
  EXPECT_EQ(shared.find("s1000"), groups);
  EXPECT_EQ(shared.find("s0"), nullptr);
}

}  // namespace
}  // namespace zelvo::publish
