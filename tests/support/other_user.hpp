#pragma once
// Acting as another user, for tests of what one user may plant for another:
// runs a few system calls in a forked child that has become the user
// "nobody". Needs root; the tests that use it skip otherwise.
//
//   if (!can_act_as_nobody()) GTEST_SKIP() << kNeedsRoot;
//   const std::string link = (folder / "report.csv").string();
//   EXPECT_EQ(as_nobody([&] { return ::symlink("/etc/hosts", link.c_str()); }), 0);

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::test {

inline constexpr std::string_view kNeedsRoot =
    "acting as the user nobody needs root; run the tests as root to cover it";

// Whether this process may become nobody (it runs as root and nobody exists).
bool can_act_as_nobody();

// Runs `action` as nobody in a forked child: 0 when it returned 0, 1 when it
// returned anything else, -1 when the child could not become nobody. `action` must only make system
// calls on values prepared before the call (no allocation, no locks): the
// child of a process that may run threads can do nothing else safely.
int as_nobody(const std::function<int()>& action);

// Whether this process may become the user `name` (it runs as root and the
// user exists).
bool can_act_as(const char* name);

// Runs `action` as the user `name` in a forked child and returns the text it
// returned (sent back through a pipe); none when the child could not become
// the user or ended otherwise. Unlike as_nobody, `action` may allocate and
// open databases: call it only while the test runs no thread of its own.
std::optional<std::string> as_user(const char* name, const std::function<std::string()>& action);

}  // namespace zelvo::test
