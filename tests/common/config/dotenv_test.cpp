#include "common/config/dotenv.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using Vars = std::vector<DotenvVariable>;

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
  void TearDown() override {
    for (const char* name : {"ZELVO_DOTENV_A", "ZELVO_DOTENV_B", "ZELVO_DOTENV_C"}) {
      ::unsetenv(name);
    }
  }
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "<unset>";
  }
  zelvo::testing::TempFolder folder_;
};

TEST_F(LoadDotenvTest, NeverOverridesAndStopsAtABadLine) {
  ::setenv("ZELVO_DOTENV_A", "from environment", 1);
  const auto file = folder_.write(".env",
                                  "ZELVO_DOTENV_A=from file\n"
                                  "ZELVO_DOTENV_B=set\n"
                                  "this line is bad\n"
                                  "ZELVO_DOTENV_C=never\n");
  EXPECT_EQ(load_dotenv(folder_.path()), file);
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "from environment");
  EXPECT_EQ(env("ZELVO_DOTENV_B"), "set");
  EXPECT_EQ(env("ZELVO_DOTENV_C"), "<unset>");
}

TEST_F(LoadDotenvTest, LooksUpwardAndTakesTheFirstFound) {
  folder_.write(".env", "ZELVO_DOTENV_A=top\nZELVO_DOTENV_B=top\n");
  const auto middle = folder_.write("a/.env", "ZELVO_DOTENV_A=middle\n");
  std::filesystem::create_directories(folder_ / "a/b/c/.env");  // a folder, not a file
  EXPECT_EQ(load_dotenv(folder_ / "a/b/c"), middle);
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "middle");
  EXPECT_EQ(env("ZELVO_DOTENV_B"), "<unset>");
}

TEST_F(LoadDotenvTest, MissingStartFolderStillLooksUpward) {
  const auto file = folder_.write(".env", "ZELVO_DOTENV_A=found\n");
  EXPECT_EQ(load_dotenv(folder_ / "does/not/exist"), file);
  EXPECT_EQ(env("ZELVO_DOTENV_A"), "found");
}

}  // namespace
}  // namespace zelvo
