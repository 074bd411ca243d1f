// The reader of outside JSON: its depth guard, its handling of repeated
// top-level keys, and the dump that never fails on stored bytes.

#include "common/json/json_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "common/json/json_dump.hpp"

namespace zelvo {
namespace {

std::string nested_arrays(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(JsonReaderTest, DepthGuardRefusesOrDropsPastTheLimit) {
  EXPECT_NO_THROW(read_outside_json(nested_arrays(kMaxJsonDepth)));
  try {
    read_outside_json(nested_arrays(kMaxJsonDepth + 1));
    FAIL() << "a text one level too deep was read";
  } catch (const JsonRefused& refused) {
    EXPECT_STREQ(refused.what(), "JSON nests deeper than 512 levels");
  }
  // Dropping keeps the rest of the document.
  const std::string text = R"({"keep":1,"deep":)" + nested_arrays(kMaxJsonDepth + 5) + "}";
  const auto read = read_outside_json(text, {.too_deep = TooDeepJson::drop_value});
  EXPECT_EQ(read.document.value("keep", 0), 1);
  // A body of nothing but "[" is an error, not a document grown without end.
  EXPECT_THROW(read_outside_json(std::string(100000, '[')), JsonRefused);
}

TEST(JsonReaderTest, RepeatedTopKeysFollowTheRules) {
  constexpr std::string_view text = R"({"a":1,"b":{"x":1,"x":2},"a":2,"c":0,"a":3,"c":1})";
  struct Case {
    const char* name;
    JsonReadRules rules;
    const char* refusal;  // nullptr: read
    std::vector<std::string> collected;
  };
  static constexpr std::array<std::string_view, 1> watched{"c"};
  const Case cases[] = {
      {"last wins", {}, nullptr, {}},
      {"refuse", {.repeated = RepeatedTopKeys::refuse}, "duplicate field `a`", {}},
      {"refuse watched only",
       {.repeated = RepeatedTopKeys::refuse, .watched_keys = watched},
       "duplicate field `c`",
       {}},
      {"collect", {.repeated = RepeatedTopKeys::collect}, nullptr, {"a", "a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const auto read = read_outside_json(text, c.rules);
      ASSERT_EQ(c.refusal, nullptr);
      EXPECT_EQ(read.document.at("a"), 3);  // the last value, as the reader keeps it
      EXPECT_EQ(read.repeated_top_keys, c.collected);
    } catch (const JsonRefused& refused) {
      ASSERT_NE(c.refusal, nullptr) << refused.what();
      EXPECT_STREQ(refused.what(), c.refusal);
    }
  }
}

TEST(JsonReaderTest, TextThatIsNotJsonKeepsTheParsersOwnError) {
  for (const char* text : {"", "{", R"({"a":1} x)", "[1,]"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_outside_json(text), nlohmann::json::parse_error);
  }
}

TEST(JsonDumpTest, InvalidUtf8IsReplacedAndOtherTextKept) {
  const nlohmann::json value = {{"t", std::string("ok\xff") + "é\"\n"}};
  EXPECT_EQ(dump_json(value),
            "{\"t\":\"ok\xEF\xBF\xBD"
            "é\\\"\\n\"}");
  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = {1, 2};
  EXPECT_EQ(dump_json(ordered), R"({"z":1,"a":[1,2]})");
  EXPECT_EQ(dump_json(ordered, 1), "{\n \"z\": 1,\n \"a\": [\n  1,\n  2\n ]\n}");
}

}  // namespace
}  // namespace zelvo
