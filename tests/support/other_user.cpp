/*
 * Runs test code as another user by forking a child. The child drops its supplementary groups,
 * sets its group and then user ids, and runs the action, while the parent waits and reads the
 * outcome from the exit status or a pipe. can_act_as_nobody and can_act_as require an effective
 * uid of 0 and the user's entry in the password database. StepsAsNobody keeps one child across
 * several steps using two pipes: after each step the child writes a byte on done_, then blocks for
 * a byte on go_on_.
 */
#include "support/other_user.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace zelvo::test {
namespace {

struct Ids {
  uid_t uid;
  gid_t gid;
};

std::optional<Ids> user_ids(const char* name) {
  const passwd* entry = ::getpwnam(name);
  if (entry == nullptr) return std::nullopt;
  return Ids{entry->pw_uid, entry->pw_gid};
}

std::optional<Ids> nobody_ids() { return user_ids("nobody"); }

bool become(const Ids& ids) {
  // Groups and gid are changed before the uid, because once the uid is unprivileged those calls
  // would no longer be permitted.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(ids.gid, ids.gid, ids.gid) == 0 &&
         ::setresuid(ids.uid, ids.uid, ids.uid) == 0;
}

int wait_for(pid_t child) {
  int status = 0;
  // waitpid is retried on EINTR; any other error gives -1.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

bool can_act_as_nobody() { return ::geteuid() == 0 && nobody_ids().has_value(); }

int as_nobody(const std::function<int()>& action) {
  const auto ids = nobody_ids();
  if (!ids) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Exit 255 marks a failed switch, which the parent maps to -1, like a death by signal; the
    // action's own result is reduced to 0 or 1, so it cannot look like 255.
    if (!become(*ids)) ::_exit(255);
    ::_exit(action() == 0 ? 0 : 1);
  }
  const int status = wait_for(child);
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status) == 0 ? 0 : 1;
}

bool can_act_as(const char* name) { return ::geteuid() == 0 && user_ids(name).has_value(); }

std::optional<std::string> as_user(const char* name, const std::function<std::string()>& action) {
  const auto ids = user_ids(name);
  int channel[2];
  if (!ids || ::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    ::close(channel[0]);
    if (!become(*ids)) ::_exit(255);
    const std::string said = action();
    // Loops over partial writes; a failing write exits 1, and the parent then returns nullopt.
    for (std::size_t sent = 0; sent < said.size();) {
      const ssize_t n = ::write(channel[1], said.data() + sent, said.size() - sent);
      if (n <= 0) ::_exit(1);
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string heard;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    heard.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  const int status = wait_for(child);
  // A nonzero exit, including 255 from a failed switch, discards what was heard.
  if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return heard;
}

StepsAsNobody::StepsAsNobody(std::vector<std::function<void()>> steps) {
  const auto ids = nobody_ids();
  if (!ids || ::pipe(done_) != 0 || ::pipe(go_on_) != 0) return;
  child_ = ::fork();
  if (child_ != 0) {
    ::close(done_[1]);
    ::close(go_on_[0]);
    // The constructor returns only after the first step is done, so the test sees its effect.
    if (child_ > 0) wait_for_step();
    return;
  }
  ::close(done_[0]);
  ::close(go_on_[1]);
  if (!become(*ids)) ::_exit(255);
  char go = 0;
  for (const auto& step : steps) {
    try {
      step();
    } catch (...) {
      ::_exit(1);
    }
    // A step that throws ends the child with exit 1, and a closed pipe on either side ends it the
    // same way.
    if (::write(done_[1], "1", 1) != 1 || ::read(go_on_[0], &go, 1) != 1) ::_exit(1);
  }
  ::_exit(0);
}

StepsAsNobody::~StepsAsNobody() {
  // finish() sends one go-on byte and reaps the child before the parent's pipe ends are closed.
  if (child_ > 0) finish();
  for (const int fd : {done_[0], go_on_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

bool StepsAsNobody::wait_for_step() {
  char step = 0;
  return ::read(done_[0], &step, 1) == 1;
}

bool StepsAsNobody::next() {
  // Sends the go byte, then blocks until the child reports the next step done; once the child
  // exits, its write end closes and the read returns end-of-file, giving false.
  return child_ > 0 && ::write(go_on_[1], "1", 1) == 1 && wait_for_step();
}

bool StepsAsNobody::finish() {
  if (child_ <= 0) return false;
  const bool told = ::write(go_on_[1], "1", 1) == 1;
  const int status = wait_for(child_);
  // Reset so the destructor does not finish the same child again.
  child_ = -1;
  return told && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace zelvo::test
