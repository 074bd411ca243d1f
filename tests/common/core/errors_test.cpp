/*
 * Checks how nested exception chains are rendered. The outermost message comes first, followed by
 * a "Caused by:" block. A single cause is shown unnumbered, while several are numbered from 0 with
 * right-aligned numbers, and continuation lines are indented under their text. throw_chain builds
 * real chains with std::throw_with_nested, and the parameterised cases compare rendering_of
 * against exact layouts. Further tests cover an empty nested cause, a cause that is not a
 * std::exception, and with_context.
 */
#include "common/core/errors.hpp"

#include <gtest/gtest.h>

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo {
namespace {

// Throws `messages.back()` as the root cause, each earlier message wrapping the next.
[[noreturn]] void throw_chain(const std::vector<std::string>& messages, std::size_t index = 0) {
  // Recursion ends at the last message, the root cause. Each caller catches what its callee threw
  // and rethrows it nested inside its own message, so the first message ends up outermost.
  if (index + 1 == messages.size()) throw std::runtime_error(messages[index]);
  try {
    throw_chain(messages, index + 1);
  } catch (...) {
    std::throw_with_nested(std::runtime_error(messages[index]));
  }
}

std::string rendering_of(const std::vector<std::string>& messages) {
  try {
    throw_chain(messages);
  } catch (const std::exception& error) {
    return render_error(error);
  }
}

struct RenderCase {
  const char* name;
  std::vector<std::string> chain;
  std::string expected;
};

// Lets gtest print a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderError : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderError, MatchesLayout) {
  EXPECT_EQ(rendering_of(GetParam().chain), GetParam().expected);
}

// With ten or more causes the numbers are right-aligned to the widest, so "0:" gets an extra blank
// and "10:" starts one column earlier. Continuation lines of a numbered cause line up with the
// text after its number.
INSTANTIATE_TEST_SUITE_P(
    Chains, RenderError,
    ::testing::Values(
        RenderCase{"NoCause", {"opening the database"}, "opening the database"},
        RenderCase{"OneCause",
                   {"loading feeds", "file not found"},
                   "loading feeds\n\nCaused by:\n    file not found"},
        RenderCase{"ThreeCauses",
                   {"start-up", "opening ti.db", "unable to open", "permission denied"},
                   "start-up\n\nCaused by:\n"
                   "    0: opening ti.db\n"
                   "    1: unable to open\n"
                   "    2: permission denied"},
        RenderCase{"MultiLineSingleCause",
                   {"parsing feeds.yaml", "line 3\ncolumn 7"},
                   "parsing feeds.yaml\n\nCaused by:\n    line 3\n    column 7"},
        RenderCase{"MultiLineNumberedCause",
                   {"top", "first\nsecond", "root"},
                   "top\n\nCaused by:\n    0: first\n       second\n    1: root"},
        RenderCase{"MultiLineOutermost", {"a\nb", "c"}, "a\nb\n\nCaused by:\n    c"},
        RenderCase{"TwoDigitNumbers",
                   {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
                   "0\n\nCaused by:\n    0: 1\n    1: 2\n    2: 3\n    3: 4\n    4: 5\n"
                   "    5: 6\n    6: 7\n    7: 8\n    8: 9\n    9: 10\n   10: 11"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderErrorEdges, NestedWithoutCauseIsRenderedAlone) {
  // throw_with_nested outside a handler leaves the nested cause empty.
  try {
    std::throw_with_nested(std::runtime_error("lonely"));
  } catch (const std::exception& error) {
    EXPECT_EQ(render_error(error), "lonely");
  }
}

TEST(RenderErrorEdges, CauseThatIsNoStdExceptionIsNamed) {
  try {
    try {
      throw 42;
    } catch (...) {
      std::throw_with_nested(std::runtime_error("outer"));
    }
  } catch (const std::exception& error) {
    // A cause that is not a std::exception has no message to show, so it is rendered as "unknown
    // error".
    EXPECT_EQ(render_error(error), "outer\n\nCaused by:\n    unknown error");
  }
}

TEST(WithContext, WrapsTheCauseAndPassesResultsThrough) {
  // with_context passes the callable's result through untouched. When the callable throws, the
  // error is rethrown nested under the given message, which error_chain lists outermost first.
  EXPECT_EQ(with_context("never shown", [] { return 7; }), 7);
  try {
    with_context("reading config", [] { throw std::runtime_error("missing"); });
    FAIL() << "no error";
  } catch (const std::exception& error) {
    EXPECT_EQ(error_chain(error), (std::vector<std::string>{"reading config", "missing"}));
  }
}

}  // namespace
}  // namespace zelvo
