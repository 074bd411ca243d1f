#include "common/core/console_text.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/core/line_writer.hpp"

namespace zelvo {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string r(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFffd;
  return out;
}

TEST(ConsoleSafe, ReplacesWhatCouldDriveOrReorderTheTerminal) {
  struct Case {
    std::string_view name;
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain text stays", "Report: caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9B\xA1",
       "Report: caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9B\xA1"},
      {"tab becomes a blank", "a\tb", "a b"},
      {"escape sequence (retitle)", "a\x1b]0;owned\x07z", "a" + r(1) + "]0;owned" + r(1) + "z"},
      {"clear screen", "\x1b[2J", r(1) + "[2J"},
      {"C1 control sequence introducer",
       "a\xC2\x9B"
       "2Jz",
       "a" + r(1) + "2Jz"},
      {"CR LF cannot start a line", "x\r\n[+] forged", "x" + r(2) + "[+] forged"},
      {"DEL and NUL", std::string("a\x7f") + '\0' + "b", "a" + r(2) + "b"},
      {"bidirectional override", "evil\xE2\x80\xAEtxt.exe", "evil" + r(1) + "txt.exe"},
      {"embeddings and isolates",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2"
       "\x81\xA9",
       r(8)},
      {"neighbours of the bidi ranges stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"invalid bytes", "a\xFF\xC3z", "a" + r(2) + "z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_safe(c.input), c.expected) << c.name;
  }
}

TEST(ConsoleSafe, LinesKeepTheirLineFeedsOnly) {
  EXPECT_EQ(console_safe_lines("one\r\ntwo\x1b[1m\nthree\r"), "one\ntwo" + r(1) + "[1m\nthree");
  EXPECT_EQ(console_safe_lines("a\n\nb\n"), "a\n\nb\n");
  EXPECT_EQ(console_safe_lines("a\rb"), "a" + r(1) + "b");
}

// Every line written through the line writers (progress and skip lines of
// both streams) is console-safe, so outside text inside a line cannot forge
// another line or reach the terminal as a command.
TEST(ConsoleSafe, LineWriterWritesOnlySafeText) {
  std::ostringstream stream;
  LineWriter writer(stream);
  writer.line("[!] bad status: http://x/\r\n[+] Artifact added -> 404");
  writer.text("[feeds] a\x1b[2J\n  - b\n");
  EXPECT_EQ(stream.str(), "[!] bad status: http://x/" + r(2) +
                              "[+] Artifact added -> 404\n[feeds] a" + r(1) + "[2J\n  - b\n");
}

}  // namespace
}  // namespace zelvo
