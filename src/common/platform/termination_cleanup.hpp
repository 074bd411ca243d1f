#pragma once
// What an interrupted program leaves behind: nothing. Once installed (by
// begin_program, first thing in main), SIGINT and SIGTERM (at once, or once
// the program closed what it holds: end_gracefully_on_signal) remove every
// temporary file still registered here (half-written exports, downloaded
// reports), end every child registered here, and end the program with status
// 128 + the signal's number (130, 143). A child that must not outlive its
// parent, even one killed outright, also asks the system to end it then
// (end_with_parent).
//
// The handler only makes system calls that are safe in a signal handler
// (unlinkat, kill, _exit) on storage reserved before any signal: the
// registrations below fill fixed slots and never allocate in the handler.
// A signal that is ignored when the program starts (a background job's
// SIGINT under nohup) stays ignored.
//
//   RemovedOnSignal guard;
//   guard.arm(folder_fd, temp_name);   // before the file is created
//   ... write, rename ...
//   guard.disarm();                    // once it is renamed or removed

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace zelvo::platform {

// Installs the SIGINT and SIGTERM handlers; called once by begin_program.
void install_termination_cleanup();

// Records the descriptors the program was given and installs the handlers:
// the first call in main of each program.
void begin_program();

// From here on the first SIGINT or SIGTERM asks the program to end instead
// of ending it: ending_signal() tells that signal, the children registered
// here are ended at once, and every WakeOnSignal is called, on a thread of
// its own. The program then closes what it holds (a database moved under it
// folds its log into the moved file as its connections close) and ends
// through end_as_signalled. A second signal, or a program still running
// `grace` after the first, ends at once as above.
void end_gracefully_on_signal(std::chrono::milliseconds grace);

// The signal that asked the program to end; 0 while none did.
int ending_signal() noexcept;

// Ends the program as the signal `signal_number` does: every temporary file
// registered here removed, every child ended, status 128 + the number.
[[noreturn]] void end_as_signalled(int signal_number);

// A call made when a signal asks the program to end (say, a server's stop),
// at once when one already did; made on another thread, and again when the
// signal came while it was registered.
class WakeOnSignal {
 public:
  explicit WakeOnSignal(std::function<void()> wake);
  WakeOnSignal(const WakeOnSignal&) = delete;
  WakeOnSignal& operator=(const WakeOnSignal&) = delete;
  ~WakeOnSignal();

 private:
  std::size_t id_ = 0;
};

// One file removed if the program is interrupted while armed. The name is
// taken relative to `folder_fd` (AT_FDCWD for a path), which must stay open
// while armed. When every slot is taken (a great many files at once), the
// file is simply not covered.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;
  ~RemovedOnSignal() { disarm(); }

  void arm(int folder_fd, std::string_view name);
  void disarm() noexcept;

 private:
  int slot_ = -1;
};

// One child process ended (SIGKILL) if the program is interrupted while it
// is registered.
class EndedOnSignal {
 public:
  explicit EndedOnSignal(pid_t child);
  EndedOnSignal(const EndedOnSignal&) = delete;
  EndedOnSignal& operator=(const EndedOnSignal&) = delete;
  ~EndedOnSignal();

 private:
  int slot_ = -1;
};

// Called by a child first thing: the system ends it (SIGKILL) when the
// thread that started it ends, however the process ends. (A parent killed
// outright in the instant between the child's start and this call is not
// noticed; the parent's own SIGINT and SIGTERM end the child regardless.)
void end_with_parent();

}  // namespace zelvo::platform
