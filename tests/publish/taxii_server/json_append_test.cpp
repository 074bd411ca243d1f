// JSON strings appended straight into a buffer come out byte for byte as the
// JSON library writes them, on the quick path and off it.

#include "publish/taxii_server/detail/json_append.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace zelvo::publish::detail {
namespace {

TEST(AppendJsonString, WritesWhatTheJsonLibraryWrites) {
  using namespace std::string_literals;
  const std::string cases[] = {
      "",
      "plain text, 0-9 and ~",
      "quote \" and backslash \\",
      "controls \b\f\n\r\t \x01 \x1f and nul \0 end"s,
      "del \x7f stays",
      "caf\xc3\xa9 \xe2\x9c\x94 \xf0\x9f\x98\x80",      // valid UTF-8
      "bad \xff and cut \xe2\x9c and lone \x80 bytes",  // replaced
  };
  for (const std::string& text : cases) {
    std::string out = "[";
    append_json_string(out, text);
    const std::string expected =
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(out, std::string("[").append(expected)) << text;
  }
}

}  // namespace
}  // namespace zelvo::publish::detail
