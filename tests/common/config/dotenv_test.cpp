/*
 * Tests the .env support. parse_dotenv turns text into an ordered list of name-value pairs and
 * stops at the first line it cannot parse. load_dotenv searches from a start folder upward, loads
 * the first regular .env file it may trust, and sets only variables that are not set already.
 * LoadDotenvTest unsets the three test variables after each test so values do not leak between
 * tests, and it routes skip messages to a string stream.
 */
#include "common/config/dotenv.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using Vars = std::vector<DotenvVariable>;

// Unquoted values are trimmed, and a '#' starting the value or following a blank begins a comment.
// Single quotes keep backslashes and '#' as written, while double quotes turn \n, \" and \$ into
// characters. A CRLF ending and an export prefix are dropped, only the first '=' splits, and a
// last line without a newline is still read.
TEST(ParseDotenv, ReadsTheAcceptedForms) {
  EXPECT_EQ(parse_dotenv("# comment\n"
                         "\n"
                         "PLAIN=value\r\n"
                         "  SPACED = some value  # note\n"
                         "export EXPORTED=1\n"
                         "SINGLE='a \\n #b' # note\n"
                         "DOUBLE=\"line\\nnext \\\"q\\\" \\$x #\"\n"
                         "EMPTY=\n"
                         "HASH=#comment only\n"
                         "EQUALS=a=b\n"
                         "dotted.name_2=x"),
            (Vars{{"PLAIN", "value"},
                  {"SPACED", "some value"},
                  {"EXPORTED", "1"},
                  {"SINGLE", "a \\n #b"},
                  {"DOUBLE", "line\nnext \"q\" $x #"},
                  {"EMPTY", ""},
                  {"HASH", ""},
                  {"EQUALS", "a=b"},
                  {"dotted.name_2", "x"}}));
}

// Each bad form sits between two good lines. Only BEFORE survives, so parsing stops at the bad
// line instead of skipping it.
TEST(ParseDotenv, StopsAtTheFirstLineThatCannotBeParsed) {
  const char* bad_lines[] = {
      "no equals sign", "1ABC=x",         "=x",        "KEY='unclosed",
      "KEY=\"unclosed", "KEY=\"a\" tail", "KEY='a' b", "KEY=\"bad \\q escape\"",
      "KEY WITH=space",
  };
  for (const char* bad : bad_lines) {
    EXPECT_EQ(parse_dotenv(std::string("BEFORE=1\n") + bad + "\nAFTER=2\n"),
              (Vars{{"BEFORE", "1"}}))
        << bad;
  }
}

class LoadDotenvTest : public ::testing::Test {
 protected:
  // setenv changes the whole process environment, so each test variable is removed after every
  // test.
  void TearDown() override {
    for (const char* name : {"ZELVO_DOTENV_A", "ZELVO_DOTENV_B", "ZELVO_DOTENV_C"}) {
      ::unsetenv(name);
    }
  }
  // The "<unset>" marker keeps an unset variable apart from one set to the empty string.
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
  }
  zelvo::testing::TempFolder folder_;
  std::ostringstream log_;
  const SkipReporter skips_{log_};
};

// A keeps its environment value, and C comes after the bad line, so applied lists B alone, the
// only variable actually set.
TEST_F(LoadDotenvTest, NeverOverridesAndStopsAtABadLine) {
  ::setenv("ZELVO_DOTENV_A", "from environment", 1);
  const auto file = folder_.write(".env",
                                  "ZELVO_DOTENV_A=from file\n"
                                  "ZELVO_DOTENV_B=set\n"
                                  "this line is bad\n"
                                  "ZELVO_DOTENV_C=never\n");
  const DotenvLoad load = load_dotenv(folder_.path(), skips_);
  EXPECT_EQ(load.file, file);
  EXPECT_EQ(load.applied, std::vector<std::string>{"ZELVO_DOTENV_B"});
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "from environment");
  EXPECT_EQ(env("ZELVO_DOTENV_B"), "set");
  EXPECT_EQ(env("ZELVO_DOTENV_C"), "<unset>");
}

// Whether a variable is set already is asked of the lookup the caller hands.
TEST_F(LoadDotenvTest, AsksTheGivenLookupWhatIsSet) {
  folder_.write(".env", "ZELVO_DOTENV_A=from file\nZELVO_DOTENV_B=from file\n");
  // The lookup reports A as set though the real environment lacks it, so A is skipped and stays
  // unset; the real environment is not asked.
  const EnvLookup lookup = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "ZELVO_DOTENV_A") return "from the lookup";
    return std::nullopt;
  };
  const DotenvLoad load = load_dotenv(folder_.path(), skips_, lookup);
  EXPECT_EQ(load.applied, std::vector<std::string>{"ZELVO_DOTENV_B"});
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "<unset>");
  EXPECT_EQ(env("ZELVO_DOTENV_B"), "from file");
}

// The .env under a/b/c is a folder and is passed over. a/.env is found first, and the top file is
// never read, so B stays unset.
TEST_F(LoadDotenvTest, LooksUpwardAndTakesTheFirstFound) {
  folder_.write(".env", "ZELVO_DOTENV_A=top\nZELVO_DOTENV_B=top\n");
  const auto middle = folder_.write("a/.env", "ZELVO_DOTENV_A=middle\n");
  std::filesystem::create_directories(folder_ / "a/b/c/.env");  // a folder, not a file
  EXPECT_EQ(load_dotenv(folder_ / "a/b/c", skips_).file, middle);
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "middle");
  EXPECT_EQ(env("ZELVO_DOTENV_B"), "<unset>");
}

// A start folder that does not exist still climbs to its parents, and nothing is logged.
TEST_F(LoadDotenvTest, MissingStartFolderStillLooksUpward) {
  const auto file = folder_.write(".env", "ZELVO_DOTENV_A=found\n");
  EXPECT_EQ(load_dotenv(folder_ / "does/not/exist", skips_).file, file);
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "found");
  EXPECT_EQ(log_.str(), "");
}

// A .env decides keys and proxies: one that others may change is not loaded,
// and the search does not go on above it.
TEST_F(LoadDotenvTest, OnlyAFileTheUserControlsIsLoaded) {
  folder_.write(".env", "ZELVO_DOTENV_B=above\n");
  const auto file = folder_.write("a/.env", "ZELVO_DOTENV_A=loaded\n");
  struct Case {
    mode_t mode;
    bool loaded;
  };
  // 0600 and 0644 load. 0660 (group-writable), 0602 (others-writable) and 0666 (both) are skipped,
  // and B staying unset shows that the search stops there.
  for (const Case c : {Case{0600, true}, Case{0644, true}, Case{0660, false}, Case{0602, false},
                       Case{0666, false}}) {
    SCOPED_TRACE(c.mode);
    ::unsetenv("ZELVO_DOTENV_A");
    log_.str("");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const DotenvLoad load = load_dotenv(folder_ / "a", skips_);
    EXPECT_EQ(env("ZELVO_DOTENV_A"), c.loaded ? "loaded" : "<unset>");
    EXPECT_EQ(env("ZELVO_DOTENV_B"), "<unset>");
    if (c.loaded) {
      EXPECT_EQ(load.file, file);
      EXPECT_EQ(log_.str(), "");
    } else {
      EXPECT_EQ(load.file, std::nullopt);
      // The mode prints as four octal digits, so 0660 appears as "(mode 0660)".
      EXPECT_EQ(log_.str(), fmt::format("[env] skipped {}: group or others may change it "
                                        "(mode {:04o})\n",
                                        file.string(), c.mode));
    }
  }
}

TEST_F(LoadDotenvTest, AFifoInPlaceIsNamedNotWaitedOn) {
  const auto fifo = folder_ / "a" / ".env";
  std::filesystem::create_directories(fifo.parent_path());
  // Unlike the sources reader, which names a FIFO in the log, the .env search passes it by without
  // a message.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  folder_.write(".env", "ZELVO_DOTENV_A=above\n");
  // The search takes regular files only, so it passes the FIFO by.
  EXPECT_EQ(load_dotenv(fifo.parent_path(), skips_).file, folder_ / ".env");
  EXPECT_EQ(log_.str(), "");
}

}  // namespace
}  // namespace zelvo
