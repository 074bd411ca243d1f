/*
 * Implements the SIGINT and SIGTERM cleanup. Fixed slot arrays, filled by RemovedOnSignal and
 * EndedOnSignal, hold temporary file names and child ids that the handler reads without locks. By
 * default the handler ends the process at once: it removes ready files, kills registered children
 * and calls _exit with 128 + the signal. Once end_gracefully_on_signal has made its pipe, the
 * first signal is instead recorded in asked_by and wakes a detached thread. That thread ends the
 * children, calls each WakeOnSignal, waits the grace period and then ends at once.
 */
#include "common/platform/termination_cleanup.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "common/core/pause.hpp"
#include "common/platform/given_descriptors.hpp"

namespace zelvo::platform {
namespace {

constexpr std::size_t kFileSlots = 64;
constexpr std::size_t kChildSlots = 32;
constexpr std::size_t kNameBytes = 4096;

// A slot's states: free, being filled (not yet for the handler), ready.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

// Only the handler and arm read folder and name. state is set to kReady with release after both
// are written, so the handler never sees a half-copied name.
struct FileSlot {
  std::atomic<int> state{kFree};
  int folder = AT_FDCWD;
  std::array<char, kNameBytes> name{};
};

std::array<FileSlot, kFileSlots> file_slots;
std::array<std::atomic<pid_t>, kChildSlots> child_slots{};
std::atomic_flag cleaning = ATOMIC_FLAG_INIT;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these without locks");

void end_children() {
  for (std::atomic<pid_t>& slot : child_slots) {
    const pid_t child = slot.load(std::memory_order_acquire);
    if (child > 0) ::kill(child, SIGKILL);
  }
}

[[noreturn]] void end_at_once(int signal_number) {
  // A second signal (on another thread, say) waits for the first cleanup,
  // whose _exit ends the whole process.
  if (cleaning.test_and_set()) {
    while (true) ::pause();
  }
  // Slots that are kFilling are skipped, so an arm still in progress is not covered.
  for (FileSlot& slot : file_slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) {
      ::unlinkat(slot.folder, slot.name.data(), 0);
    }
  }
  end_children();
  ::_exit(128 + signal_number);
}

// Set by end_gracefully_on_signal: the write end of the pipe that wakes the
// thread which asks the program to end; -1 while signals end it at once.
std::atomic<int> wake_pipe{-1};
std::atomic<int> asked_by{0};

static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_termination(int signal_number) {
  const int pipe_end = wake_pipe.load(std::memory_order_acquire);
  int none = 0;
  // The first signal finds asked_by at 0 and claims it. A later signal fails the exchange and ends
  // at once, as does any signal while no pipe exists.
  if (pipe_end < 0 || !asked_by.compare_exchange_strong(none, signal_number)) {
    end_at_once(signal_number);
  }
  // write may change errno, and the interrupted code may be reading it.
  const int saved = errno;
  const char byte = 1;
  (void)!::write(pipe_end, &byte, 1);
  errno = saved;
}

// The calls made when a signal asks the program to end.
struct Wakes {
  std::mutex lock;
  std::size_t next_id = 1;
  std::map<std::size_t, std::function<void()>> calls;
};

Wakes& wakes() {
  static auto* instance = new Wakes;  // the waking thread may outlive main
  return *instance;
}

void wake_everyone_registered() {
  Wakes& all = wakes();
  const std::lock_guard guard(all.lock);
  for (auto& [id, call] : all.calls) call();
}

// Waits for the first signal, asks the program to end, and ends it at once
// when it still runs `grace` later.
void ask_to_end(int pipe_end, std::chrono::milliseconds grace) {
  char byte = 0;
  // Only EINTR retries. Any other failure or end of file also goes on to end the program.
  while (::read(pipe_end, &byte, 1) < 0 && errno == EINTR) {
  }
  end_children();
  wake_everyone_registered();
  pause_for_real(grace);
  // asked_by was stored before the byte was written, so this is the waking signal.
  end_at_once(asked_by.load());
}

void handle(int signal_number) {
  struct sigaction current {};
  // A signal ignored at start, or one whose disposition cannot be read, is left alone.
  if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = on_termination;
  ::sigemptyset(&action.sa_mask);
  ::sigaddset(&action.sa_mask, SIGINT);
  ::sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_termination_cleanup() {
  handle(SIGINT);
  handle(SIGTERM);
}

void begin_program() {
  record_given_descriptors();
  install_termination_cleanup();
}

void end_gracefully_on_signal(std::chrono::milliseconds grace) {
  int ends[2];
  // A second call, or a failed pipe2, leaves the program as it was. The reader thread starts
  // before the write end is published, so a signal that sees the pipe always has a reader.
  if (wake_pipe.load() >= 0 || ::pipe2(ends, O_CLOEXEC) != 0) return;
  std::thread([read_end = ends[0], grace] { ask_to_end(read_end, grace); }).detach();
  wake_pipe.store(ends[1], std::memory_order_release);
}

int ending_signal() noexcept { return asked_by.load(); }

void end_as_signalled(int signal_number) { end_at_once(signal_number); }

WakeOnSignal::WakeOnSignal(std::function<void()> wake) {
  Wakes& all = wakes();
  const std::lock_guard guard(all.lock);
  // The call runs on this thread with the registry lock held, so it must not create or destroy a
  // WakeOnSignal.
  if (ending_signal() != 0) wake();
  id_ = all.next_id++;
  all.calls.emplace(id_, std::move(wake));
}

WakeOnSignal::~WakeOnSignal() {
  Wakes& all = wakes();
  const std::lock_guard guard(all.lock);
  all.calls.erase(id_);
}

void RemovedOnSignal::arm(int folder_fd, std::string_view name) {
  disarm();
  // A name of 4096 bytes or more leaves no room for its terminator and is not covered.
  if (name.empty() || name.size() >= kNameBytes) return;
  for (std::size_t i = 0; i < file_slots.size(); ++i) {
    int expected = kFree;
    FileSlot& slot = file_slots[i];
    // Claiming the slot with kFilling keeps two threads from filling the same one.
    if (!slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    slot.folder = folder_fd;
    std::memcpy(slot.name.data(), name.data(), name.size());
    slot.name[name.size()] = '\0';
    slot.state.store(kReady, std::memory_order_release);
    slot_ = static_cast<int>(i);
    return;
  }
}

void RemovedOnSignal::disarm() noexcept {
  if (slot_ < 0) return;
  file_slots[static_cast<std::size_t>(slot_)].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

EndedOnSignal::EndedOnSignal(pid_t child) {
  for (std::size_t i = 0; i < child_slots.size(); ++i) {
    pid_t expected = 0;
    // A pid of 0 marks a free slot. When all 32 slots are taken, slot_ stays -1 and the child is
    // not covered.
    if (child_slots[i].compare_exchange_strong(expected, child, std::memory_order_release)) {
      slot_ = static_cast<int>(i);
      return;
    }
  }
}

EndedOnSignal::~EndedOnSignal() {
  if (slot_ >= 0) child_slots[static_cast<std::size_t>(slot_)].store(0, std::memory_order_release);
}

void end_with_parent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

}  // namespace zelvo::platform
