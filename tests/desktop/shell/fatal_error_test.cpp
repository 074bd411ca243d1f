// zelvo-ti-ui's fatal error reaches the terminal in the console-safe form the
// command-line program uses: a database path holding a terminal command
// fails the start, and the command is shown replaced, never sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.hpp"

namespace {

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

TEST(DesktopFatalError, IsPrintedConsoleSafe) {
  zelvo::test::Sandbox box;
  // A plain file where the database's folder should be: the open fails.
  const auto file = box.write_file("plain\x1b]0;owned\x07", "not a folder");
  box.set_env("ZELVO_TI_DB", (file / "ti.db").string());
  const auto run = box.run_in_shell(R"(shift; exec "$@")", {ZELVO_TI_UI_BINARY});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("Error: open "));
  EXPECT_THAT(run.err, HasSubstr("plain\xEF\xBF\xBD]0;owned\xEF\xBF\xBD/ti.db"));
  EXPECT_THAT(run.err, Not(HasSubstr("\x1b")));
  EXPECT_THAT(run.err, Not(HasSubstr("\x07")));
}

}  // namespace
