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

std::optional<Ids> nobody_ids() {
  const passwd* entry = ::getpwnam("nobody");
  if (entry == nullptr) return std::nullopt;
  return Ids{entry->pw_uid, entry->pw_gid};
}

}  // namespace

bool can_act_as_nobody() { return ::geteuid() == 0 && nobody_ids().has_value(); }

int as_nobody(const std::function<int()>& action) {
  const auto ids = nobody_ids();
  if (!ids) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(ids->gid, ids->gid, ids->gid) != 0 ||
        ::setresuid(ids->uid, ids->uid, ids->uid) != 0) {
      ::_exit(255);
    }
    ::_exit(action() == 0 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace zelvo::test
