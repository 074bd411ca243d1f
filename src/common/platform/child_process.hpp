#pragma once
// Child processes: start a program with arguments, a working folder and an
// environment, feed its standard input, capture its standard output and
// standard error whole, and wait for it to end.
//
//   auto done = run_child({.program = "zelvo-ti", .args = {"stats"}, .work_dir = folder});
//   if (done.status != 0) ... done.err ...
//
// A child never gets a console window of its own here, so the Windows
// creation flag that suppresses one (`no_window`) has nothing to do on this
// platform; callers still say what they want, for the platforms where it
// matters.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zelvo::platform {

// Resource limits of a child, set before it does any work of its own. A
// child past its CPU time is ended by SIGXCPU (or SIGKILL); past its address
// space, its allocations fail. A limited child writes no core file.
struct ChildLimits {
  std::optional<std::chrono::seconds> cpu_time{};
  std::optional<std::size_t> address_space_bytes{};
};

struct ChildSpec {
  // A path, or a bare name (no "/") that is looked up in PATH.
  std::filesystem::path program{};
  // The arguments after the program name.
  std::vector<std::string> args{};
  // The child's working folder; empty keeps this process's.
  std::filesystem::path work_dir{};
  // The child's whole environment as "NAME=value" entries; nothing inherits
  // this process's environment.
  std::optional<std::vector<std::string>> environment{};
  // Entries set on top of that environment, replacing one of the same name.
  std::vector<std::pair<std::string, std::string>> added_env{};
  // Ask for no console window (Windows); nothing to do here.
  bool no_window = false;
  // Written to standard input, which is then closed (closed at once when empty).
  std::string stdin_text{};
  // An open file given to the child as its standard input instead, read
  // from where the descriptor stands; this process keeps its own descriptor.
  int stdin_file = -1;
  // The child is killed once this much time has passed; nothing waits forever.
  std::optional<std::chrono::milliseconds> timeout{};
  // Limits of CPU time and memory; none by default.
  ChildLimits limits{};
  // The child is ended when SIGINT or SIGTERM ends this process (see
  // termination_cleanup.hpp); a child that calls end_with_parent() also ends
  // with a parent killed outright.
  bool end_with_parent = false;
};

// What a finished child gave back.
struct ChildResult {
  int status = -1;         // exit status; 128 + the signal number when a signal ended it
  std::string out{};       // everything written to standard output
  std::string err{};       // everything written to standard error
  bool timed_out = false;  // killed after the time limit
};

// Starts the child and reads both output pipes together, so a child writing
// much to either never blocks. Throws std::system_error, whose code names the
// system's reason, when the child cannot be started (no such program, no
// such working folder, not executable).
ChildResult run_child(const ChildSpec& spec);

// Sets `limits` on this process, as run_child sets them on a child: a child
// calls it first thing, so that its budget holds even before its parent has
// set the same limits on it. Throws std::system_error when the system refuses one.
void limit_this_process(const ChildLimits& limits);

}  // namespace zelvo::platform
