#include "common/platform/termination_cleanup.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include "common/platform/given_descriptors.hpp"

namespace zelvo::platform {
namespace {

constexpr std::size_t kFileSlots = 64;
constexpr std::size_t kChildSlots = 32;
constexpr std::size_t kNameBytes = 4096;

// A slot's states: free, being filled (not yet for the handler), ready.
enum SlotState : int { kFree = 0, kFilling = 1, kReady = 2 };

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

extern "C" void on_termination(int signal_number) {
  // A second signal (on another thread, say) waits for the first cleanup,
  // whose _exit ends the whole process.
  if (cleaning.test_and_set()) {
    while (true) ::pause();
  }
  for (FileSlot& slot : file_slots) {
    if (slot.state.load(std::memory_order_acquire) == kReady) {
      ::unlinkat(slot.folder, slot.name.data(), 0);
    }
  }
  for (std::atomic<pid_t>& slot : child_slots) {
    const pid_t child = slot.load(std::memory_order_acquire);
    if (child > 0) ::kill(child, SIGKILL);
  }
  ::_exit(128 + signal_number);
}

void handle(int signal_number) {
  struct sigaction current {};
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

void RemovedOnSignal::arm(int folder_fd, std::string_view name) {
  disarm();
  if (name.empty() || name.size() >= kNameBytes) return;
  for (std::size_t i = 0; i < file_slots.size(); ++i) {
    int expected = kFree;
    FileSlot& slot = file_slots[i];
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
