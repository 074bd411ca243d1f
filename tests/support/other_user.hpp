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
#include <vector>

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

// A child that has become nobody and runs `steps` one at a time, while the
// test looks at what each left behind: the first runs at construction, each
// later one at next(), and both return once the step is done. finish() lets
// the child end (without running destructors) and returns true when every
// step ran. Like as_user, the steps may allocate and open databases.
//
//   std::optional<db::Connection> conn;
//   StepsAsNobody writer({[&] { conn.emplace(db::Connection::open(path)); },
//                         [&] { conn->exec("INSERT INTO t VALUES (3)"); }});
//   ...; writer.next(); ...; EXPECT_TRUE(writer.finish());
class StepsAsNobody {
 public:
  explicit StepsAsNobody(std::vector<std::function<void()>> steps);
  StepsAsNobody(const StepsAsNobody&) = delete;
  StepsAsNobody& operator=(const StepsAsNobody&) = delete;
  ~StepsAsNobody();

  // Whether the last step ran (false also when the child is gone).
  bool next();
  bool finish();

 private:
  bool wait_for_step();
  int done_[2] = {-1, -1};   // the child writes a byte after each step
  int go_on_[2] = {-1, -1};  // the test writes a byte to start the next
  int child_ = -1;
};

}  // namespace zelvo::test
