#pragma once
// What an interrupted program leaves behind: nothing. Once installed (by
// begin_program, first thing in main), SIGINT and SIGTERM remove every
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

#include <string_view>

namespace zelvo::platform {

// Installs the SIGINT and SIGTERM handlers; called once by begin_program.
void install_termination_cleanup();

// Records the descriptors the program was given and installs the handlers:
// the first call in main of each program.
void begin_program();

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
