/*
 * Runs PDF text extraction in a child copy of the running program under CPU, memory and wall-clock
 * limits, and turns how the child ended into either text or an error. The parent side,
 * pdf_file_to_text_in_child, passes the open file as the child's standard input and the budget as
 * arguments. The child side, run_pdf_text_entry, parses those arguments back into limits, sets
 * them on itself, and writes either the text to standard output or a reason to standard error. The
 * exit statuses kBadStart and kOutOfMemory are the agreement between the two sides, and
 * fail_by_status decodes them.
 */
#include "ingest/pdf/pdf_text_child.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/platform/child_process.hpp"
#include "common/platform/executable_path.hpp"
#include "common/platform/posix_file.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "common/text/text.hpp"
#include "ingest/pdf/pdf_text.hpp"

namespace zelvo::ingest {
namespace {

// The child's exit status when an allocation failed.
constexpr int kOutOfMemory = 3;
// The child's exit status when its arguments or its limits are wrong.
constexpr int kBadStart = 2;
// The memory argument of a budget without a memory limit.
constexpr std::string_view kNoMemoryLimit = "none";
// The child's name of the file it is given as its standard input.
constexpr std::string_view kGivenFile = "/proc/self/fd/0";

// The child's arguments after the program: the entry, the budget's CPU
// seconds and memory bytes (which the child sets on itself), the file.
std::vector<std::string> entry_arguments(const std::filesystem::path& path,
                                         const PdfTextBudget& budget) {
  // At least 1 s is passed because entry_limits rejects 0. A budget under one second would
  // otherwise make every child refuse to start.
  const auto cpu_seconds = std::max<std::int64_t>(budget.cpu_time.count(), 1);
  return {std::string(PDF_TEXT_ENTRY), std::to_string(cpu_seconds),
          budget.memory_bytes ? std::to_string(*budget.memory_bytes) : std::string(kNoMemoryLimit),
          path.string()};
}

std::optional<std::size_t> whole_number(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // This rejects trailing text ("20s"), signs and empty input, so a malformed argument never
  // becomes a limit.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The limits named by the child's arguments; none when they are malformed.
std::optional<platform::ChildLimits> entry_limits(std::string_view cpu_seconds,
                                                  std::string_view memory_bytes) {
  const auto cpu = whole_number(cpu_seconds);
  // A CPU limit of 0 is refused, as is a memory limit of 0 below.
  if (!cpu || *cpu == 0) return std::nullopt;
  platform::ChildLimits limits{.cpu_time = std::chrono::seconds(*cpu)};
  // "none" leaves address_space_bytes empty, which means no memory limit.
  if (memory_bytes == kNoMemoryLimit) return limits;
  limits.address_space_bytes = whole_number(memory_bytes);
  if (!limits.address_space_bytes || *limits.address_space_bytes == 0) return std::nullopt;
  return limits;
}

void write_error(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  // A failed write to standard error is swallowed, so the child's exit status still reaches the
  // parent.
  try {
    platform::write_all(STDERR_FILENO, line.data(), line.size(), "standard error");
  } catch (const std::exception&) {
    // Nothing is left to report it to.
  }
}

std::string memory_budget_text(const PdfTextBudget& budget) {
  if (!budget.memory_bytes) return "its memory";
  // The shift by 20 converts bytes to MiB, rounding down: 1 << 30 is shown as 1024 MiB.
  return "its budget of " + std::to_string(*budget.memory_bytes >> 20) + " MiB of memory";
}

[[noreturn]] void fail_by_status(const platform::ChildResult& done, const PdfTextBudget& budget) {
  // The timeout is checked first, so a child stopped for waiting too long is not reported as
  // having spent its CPU budget.
  if (done.timed_out) {
    throw std::runtime_error("the text extraction took longer than " +
                             std::to_string(budget.time_limit.count()) + " s and was stopped");
  }
  // A status above 128 is read as 128 plus a signal number, so 137 gives 9 (SIGKILL).
  const int signal = done.status > 128 ? done.status - 128 : 0;
  // SIGXCPU comes from the soft CPU limit and SIGKILL from the hard one, so both are reported as
  // the CPU budget running out.
  if (signal == SIGXCPU || signal == SIGKILL) {
    throw std::runtime_error("the text extraction used up its budget of " +
                             std::to_string(budget.cpu_time.count()) +
                             " s of CPU time and was stopped");
  }
  // An allocation failure that escapes the child's bad_alloc handler can end in an abort or a
  // segmentation fault, so these signals are reported as memory exhaustion.
  if (done.status == kOutOfMemory || signal == SIGABRT || signal == SIGSEGV) {
    throw std::runtime_error("the text extraction used up " + memory_budget_text(budget) +
                             " and was stopped");
  }
  const std::string_view reason = text::trim(done.err);
  // The child's own reason is passed on only for a plain non-zero exit. A death by signal or a
  // silent failure gets the exit-status message below.
  if (done.status != 0 && !reason.empty() && signal == 0) {
    throw std::runtime_error(std::string(reason));
  }
  throw std::runtime_error("the text extraction ended with exit status " +
                           std::to_string(done.status));
}

}  // namespace

std::optional<std::size_t> PdfTextBudget::default_memory_budget() {
#if defined(__SANITIZE_ADDRESS__)
  return std::nullopt;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return std::nullopt;
#else
  return PDF_TEXT_MEMORY_BUDGET;
#endif
#else
  return PDF_TEXT_MEMORY_BUDGET;
#endif
}

PdfTextExtractor own_pdf_text_extractor() {
  auto program = platform::executable_path();
  if (!program) throw std::runtime_error("cannot find the running program to read the PDF text");
  return {.program = std::move(*program)};
}

std::string pdf_file_to_text_in_child(int file, const PdfTextExtractor& extractor) {
  const PdfTextBudget& budget = extractor.budget;
  platform::ChildResult done = platform::run_child(
      {.program = extractor.program,
       .args = entry_arguments(kGivenFile, budget),
       .stdin_file = file,
       .timeout = budget.time_limit,
       .limits = {.cpu_time = budget.cpu_time, .address_space_bytes = budget.memory_bytes},
       .end_with_parent = true});
  // Success needs both a zero status and no timeout; anything else goes on to fail_by_status.
  if (done.status == 0 && !done.timed_out) return std::move(done.out);
  // fail_by_status always throws, so control never reaches the end of this function.
  fail_by_status(done, budget);
}

int run_pdf_text_entry(int argc, const char* const* argv) {
  // Nothing is left reading a report for a program that is gone.
  platform::end_with_parent();
  // The arguments after PDF_TEXT_ENTRY must be exactly three: CPU seconds, memory bytes or "none",
  // and the file.
  const auto limits = argc == 3 ? entry_limits(argv[0], argv[1]) : std::nullopt;
  if (!limits) {
    write_error("usage: " + std::string(PDF_TEXT_ENTRY) + " CPU_SECONDS MEMORY_BYTES|" +
                std::string(kNoMemoryLimit) + " FILE");
    return kBadStart;
  }
  try {
    // The limits are set before the file is opened, so poppler parses the document under them.
    platform::limit_this_process(*limits);
  } catch (const std::exception& error) {
    write_error(error.what());
    return kBadStart;
  }
  try {
    const std::string text = pdf_file_to_text(argv[2]);
    platform::write_all(STDOUT_FILENO, text.data(), text.size(), "cannot write the PDF text");
    return 0;
  } catch (const std::bad_alloc&) {
    write_error("the text extraction ran out of memory");
    return kOutOfMemory;
  } catch (const std::exception& error) {
    write_error(error.what());
    return 1;
  }
}

}  // namespace zelvo::ingest
