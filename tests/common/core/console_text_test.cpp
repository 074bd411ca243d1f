#include "common/core/console_text.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "common/core/line_writer.hpp"

namespace zelvo {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// `text` with each '~' standing for one U+FFFD, the replacement character.
std::string r(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '~') {
      out += kFffd;
    } else {
      out += c;
    }
  }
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
      {"escape sequence (retitle)", "a\x1b]0;owned\x07z", r("a~]0;owned~z")},
      {"clear screen", "\x1b[2J", r("~[2J")},
      {"C1 control sequence introducer",
       "a\xC2\x9B"
       "2Jz",
       r("a~2Jz")},
      {"CR LF cannot start a line", "x\r\n[+] forged", r("x~~[+] forged")},
      {"DEL and NUL", std::string("a\x7f") + '\0' + "b", r("a~~b")},
      {"bidirectional override", "evil\xE2\x80\xAEtxt.exe", r("evil~txt.exe")},
      {"embeddings and isolates",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2"
       "\x81\xA9",
       r("~~~~~~~~")},
      {"neighbours of the bidi ranges stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
      {"invalid bytes", "a\xFF\xC3z", r("a~~z")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(console_safe(c.input), c.expected) << c.name;
  }
}

TEST(ConsoleSafe, LinesKeepTheirLineFeedsOnly) {
  EXPECT_EQ(console_safe_lines("one\r\ntwo\x1b[1m\nthree\r"), r("one\ntwo~[1m\nthree"));
  EXPECT_EQ(console_safe_lines("a\n\nb\n"), "a\n\nb\n");
  EXPECT_EQ(console_safe_lines("a\rb"), r("a~b"));
}

// Every line written through the line writers (progress and skip lines of
// both streams) is console-safe, so outside text inside a line cannot forge
// another line or reach the terminal as a command.
TEST(ConsoleSafe, LineWriterWritesOnlySafeText) {
  std::ostringstream stream;
  LineWriter writer(stream);
  writer.line("[!] bad status: http://x/\r\n[+] Artifact added -> 404");
  writer.text("[feeds] a\x1b[2J\n  - b\n");
  EXPECT_EQ(stream.str(),
            r("[!] bad status: http://x/~~[+] Artifact added -> 404\n[feeds] a~[2J\n  - b\n"));
}

}  // namespace
}  // namespace zelvo
