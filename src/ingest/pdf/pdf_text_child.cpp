#include "ingest/pdf/pdf_text_child.hpp"

#include <unistd.h>

#include <csignal>
#include <new>
#include <stdexcept>

#include "common/platform/child_process.hpp"
#include "common/platform/executable_path.hpp"
#include "common/platform/posix_file.hpp"
#include "common/text/text.hpp"
#include "ingest/pdf/pdf_text.hpp"

namespace zelvo::ingest {
namespace {

// The child's exit status when an allocation failed.
constexpr int kOutOfMemory = 3;

void write_error(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  try {
    platform::write_all(STDERR_FILENO, line.data(), line.size(), "standard error");
  } catch (const std::exception&) {
    // Nothing is left to report it to.
  }
}

std::string memory_budget_text(const PdfTextBudget& budget) {
  if (!budget.memory_bytes) return "its memory";
  return "its budget of " + std::to_string(*budget.memory_bytes >> 20) + " MiB of memory";
}

[[noreturn]] void fail_by_status(const platform::ChildResult& done, const PdfTextBudget& budget) {
  if (done.timed_out) {
    throw std::runtime_error("the text extraction took longer than " +
                             std::to_string(budget.time_limit.count()) + " s and was stopped");
  }
  const int signal = done.status > 128 ? done.status - 128 : 0;
  if (signal == SIGXCPU || signal == SIGKILL) {
    throw std::runtime_error("the text extraction used up its budget of " +
                             std::to_string(budget.cpu_time.count()) +
                             " s of CPU time and was stopped");
  }
  if (done.status == kOutOfMemory || signal == SIGABRT || signal == SIGSEGV) {
    throw std::runtime_error("the text extraction used up " + memory_budget_text(budget) +
                             " and was stopped");
  }
  const std::string_view reason = text::trim(done.err);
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

std::string pdf_file_to_text_in_child(const std::filesystem::path& path,
                                      const PdfTextExtractor& extractor) {
  const PdfTextBudget& budget = extractor.budget;
  platform::ChildResult done = platform::run_child(
      {.program = extractor.program,
       .args = {std::string(PDF_TEXT_ENTRY), path.string()},
       .timeout = budget.time_limit,
       .limits = {.cpu_time = budget.cpu_time, .address_space_bytes = budget.memory_bytes}});
  if (done.status == 0 && !done.timed_out) return std::move(done.out);
  fail_by_status(done, budget);
}

int run_pdf_text_entry(const char* path) {
  try {
    const std::string text = pdf_file_to_text(path);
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
