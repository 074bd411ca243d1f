// The one JSON dump writes exactly what the JSON library writes with
// replacement, compact and indented, in both key orders, on the quick path
// and off it.

#include "common/json/json_dump.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelvo {
namespace {

using namespace std::string_literals;

// Indent -1 gives compact text, and ensure_ascii off keeps UTF-8 as raw bytes. The replace handler
// writes U+FFFD for invalid bytes instead of throwing.
template <typename Value>
std::string library_dump(const Value& value, int indent) {
  return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

template <typename Value>
void expect_library_text(const Value& value) {
  // Covers compact (-1), line breaks without indentation (0) and two-space indentation.
  for (const int indent : {-1, 0, 2}) {
    EXPECT_EQ(dump_json(value, indent), library_dump(value, indent)) << library_dump(value, 2);
  }
}

template <typename Value>
Value documents() {
  // The s suffix keeps the embedded nul, which a plain literal would cut off.
  const std::string strings[] = {
      "",
      "plain text, 0-9 and ~",
      "quote \" and backslash \\",
      "controls \b\f\n\r\t \x01 \x1f and nul \0 end"s,
      "del \x7f stays",
      "caf\xc3\xa9 \xe2\x9c\x94 \xf0\x9f\x98\x80",      // valid UTF-8
      "bad \xff and cut \xe2\x9c and lone \x80 bytes",  // replaced
  };
  Value all = Value::array();
  Value by_key = Value::object();
  for (const std::string& text : strings) {
    all.push_back(text);
    // Each string is also a key, so keys go through the same escaping and replacement.
    // nlohmann::json sorts them, and ordered_json keeps insertion order.
    by_key[text] = Value::array({text, Value::object({{"k", text}})});
  }
  all.push_back(by_key);
  // Covers negative zero, a double near the range limit, a number past int64 (read as unsigned)
  // and the smallest int64.
  all.push_back(Value::parse(
      R"({"z":1,"a":[1.5,-0.0,1e300,12345678901234567890,-9223372036854775808],
          "m":{"t":true,"f":false,"n":null,"e":{},"l":[]}})"));
  // A discarded value, which the library dumps as placeholder text rather than JSON.
  all.push_back(Value(Value::value_t::discarded));
  return all;
}

TEST(DumpJson, WritesWhatTheJsonLibraryWrites) {
  const auto sorted = documents<nlohmann::json>();
  expect_library_text(sorted);
  for (const auto& element : sorted) expect_library_text(element);
  const auto ordered = documents<nlohmann::ordered_json>();
  expect_library_text(ordered);
  for (const auto& element : ordered) expect_library_text(element);
}

TEST(DumpJson, AppendedStringIsTheDumpOfTheStringValue) {
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and backslash \\",
      "controls \b\n\x01\x1f nul \0 end"s,
      "caf\xc3\xa9 \xf0\x9f\x98\x80",
      "bad \xff cut \xe2\x9c lone \x80",
  };
  for (const std::string& text : texts) {
    // The prefix shows that appending leaves the existing text of out in place.
    std::string out = "[1,";
    append_json_string(out, text);
    EXPECT_EQ(out, "[1," + dump_json(nlohmann::json(text))) << text;
  }
}

}  // namespace
}  // namespace zelvo
