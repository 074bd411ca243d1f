#include "common/platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>

#include "common/core/environment.hpp"
#include "common/core/pause.hpp"
#include "common/platform/posix_file.hpp"
#include "common/platform/termination_cleanup.hpp"

namespace zelvo::platform {
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Pipe make_pipe() {
  int fds[2];
  // O_CLOEXEC: children started by other threads never inherit these ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> child_environment(const ChildSpec& spec) {
  std::vector<std::string> entries = spec.environment ? *spec.environment : process_env_entries();
  for (const auto& [name, value] : spec.added_env) {
    const std::string_view added = name;  // a structured binding is not captured by clang 14
    std::erase_if(entries, [added](const std::string& entry) { return name_of(entry) == added; });
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// Releases the spawn attributes and file actions however the spawn ends.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

pid_t spawn(const ChildSpec& spec, const Pipe& in, const Pipe& out, const Pipe& err) {
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(
      &setup.actions, spec.stdin_file >= 0 ? spec.stdin_file : in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
  if (!spec.work_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.work_dir.c_str());
  }

  // The child starts with default signal handling and nothing blocked, even
  // when this process ignores SIGPIPE or blocks signals in this thread.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_texts{spec.program.string()};
  argv_texts.insert(argv_texts.end(), spec.args.begin(), spec.args.end());
  std::vector<std::string> env_texts = child_environment(spec);
  auto argv = c_strings(argv_texts);
  auto envp = c_strings(env_texts);
  const bool search_path = spec.program.string().find('/') == std::string::npos;

  pid_t pid = -1;
  int error = 0;
  // A freshly copied executable can be briefly busy (ETXTBSY) while another
  // thread's child still holds the copy's write handle; try again then.
  for (int attempt = 0; attempt < 50; ++attempt) {
    error = search_path ? ::posix_spawnp(&pid, spec.program.c_str(), &setup.actions,
                                         &setup.attributes, argv.data(), envp.data())
                        : ::posix_spawn(&pid, spec.program.c_str(), &setup.actions,
                                        &setup.attributes, argv.data(), envp.data());
    if (error != ETXTBSY) break;
    pause_for_real(std::chrono::milliseconds(20));
  }
  if (error != 0) fail("cannot start " + spec.program.string(), error);
  return pid;
}

bool has_limits(const ChildLimits& limits) {
  return limits.cpu_time.has_value() || limits.address_space_bytes.has_value();
}

using Resource = decltype(RLIMIT_CPU);

// Sets one limit of process `pid` (0: this process); a child that has
// already ended needs none.
void limit(pid_t pid, Resource resource, rlim_t soft, rlim_t hard) {
  const rlimit value{soft, hard};
  if (::prlimit(pid, resource, &value, nullptr) != 0 && (pid == 0 || errno != ESRCH)) {
    throw_errno(pid == 0 ? "cannot limit the resources of this process"
                         : "cannot limit the resources of a child process");
  }
}

// Sets the limits on process `pid`, or on this process when `pid` is 0. The
// same values either way, so a child that sets its own limits and the parent
// that sets them on it agree whichever comes first.
void apply_limits(pid_t pid, const ChildLimits& limits) {
  if (!has_limits(limits)) return;
  limit(pid, RLIMIT_CORE, 0, 0);
  if (limits.cpu_time) {
    const auto seconds = static_cast<rlim_t>(std::max<std::int64_t>(limits.cpu_time->count(), 1));
    // SIGXCPU at the soft limit, SIGKILL a second later if that is caught.
    limit(pid, RLIMIT_CPU, seconds, seconds + 1);
  }
  if (limits.address_space_bytes) {
    const auto bytes = static_cast<rlim_t>(*limits.address_space_bytes);
    limit(pid, RLIMIT_AS, bytes, bytes);
  }
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Milliseconds left until `deadline`, or -1 (wait without limit) when there is none.
int poll_wait(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

}  // namespace

void limit_this_process(const ChildLimits& limits) { apply_limits(0, limits); }

ChildResult run_child(const ChildSpec& spec) {
  if (!spec.stdin_text.empty()) {
    // Writing to a child that has closed its input must not kill this process.
    static const bool sigpipe_ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)sigpipe_ignored;
  }

  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
  const pid_t pid = spawn(spec, in, out, err);
  try {
    // posix_spawn returns once the child has replaced itself with the
    // program (glibc waits for the exec), so the limits are in place before
    // the program's own code does much work; they count what it used from
    // its start. A child that must hold them from its first instruction sets
    // them itself too (limit_this_process).
    apply_limits(pid, spec.limits);
  } catch (...) {
    ::kill(pid, SIGKILL);
    wait_status(pid);
    throw;
  }
  // Ended by this process's own interruption; unregistered before the child
  // is reaped, so that its number, free again, is never signalled.
  std::optional<EndedOnSignal> ended;
  if (spec.end_with_parent) ended.emplace(pid);
  in.read = UniqueFd();
  out.write = UniqueFd();
  err.write = UniqueFd();
  if (spec.stdin_text.empty()) {
    in.write = UniqueFd();
  } else if (::fcntl(in.write.get(), F_SETFL, O_NONBLOCK) != 0) {
    throw_errno("fcntl");
  }

  ChildResult result;
  std::size_t written = 0;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (spec.timeout) deadline = std::chrono::steady_clock::now() + *spec.timeout;
  std::array<char, 65536> buffer;
  while (out.read.valid() || err.read.valid()) {
    std::array<pollfd, 3> fds = {pollfd{out.read.get(), POLLIN, 0},
                                 pollfd{err.read.get(), POLLIN, 0},
                                 pollfd{in.write.get(), POLLOUT, 0}};
    const int wait = poll_wait(deadline);
    if (wait == 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR) throw_errno("poll");
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      UniqueFd& fd = i == 0 ? out.read : err.read;
      std::string& sink = i == 0 ? result.out : result.err;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fd = UniqueFd();
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t n = ::write(in.write.get(), spec.stdin_text.data() + written,
                                spec.stdin_text.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == spec.stdin_text.size()) {
        in.write = UniqueFd();
      }
    }
  }
  ended.reset();
  result.status = wait_status(pid);
  return result;
}

}  // namespace zelvo::platform
