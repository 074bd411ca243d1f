#include "common/platform/shell_open.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/core/console_text.hpp"
#include "common/core/environment.hpp"

namespace zelvo::platform {
namespace {

pid_t start_detached(const std::string& opener, const std::string& target) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);

  std::string program = opener;
  std::string argument = target;
  char* argv[] = {program.data(), argument.data(), nullptr};
  std::vector<std::string> environment = process_env_entries();
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, opener.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw std::runtime_error(opener + " failed: " + std::generic_category().message(error));
  }
  return pid;
}

// Waits for the opener on a thread of its own, so that it leaves no zombie
// behind and a late failure is still told.
void reap_later(pid_t pid, std::string opener, std::string target) {
  std::thread([pid, opener = std::move(opener), target = std::move(target)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Written straight to the descriptor: this thread may outlive the
    // process's writers at exit. The address comes from outside, so the
    // line is console-safe as every other.
    const std::string line =
        console_safe(opener + " failed with code " + std::to_string(code) + " for " + target) +
        "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }).detach();
}

}  // namespace

void open_with_desktop(const std::string& target, const std::string& opener) {
  const pid_t pid = start_detached(opener, target);
  try {
    reap_later(pid, opener, target);
  } catch (const std::system_error&) {
    // No thread for the reaper: the opener becomes a zombie until this
    // process ends, which is harmless.
  }
}

}  // namespace zelvo::platform
