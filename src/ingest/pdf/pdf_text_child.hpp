#pragma once
// The text of a PDF report read in a child process under a budget of CPU
// time and memory, so that a hostile document (a small download that
// unpacks into gigabytes of page operators) ends with an error in seconds
// instead of holding the program for half an hour.
//
// The child is the running program itself, started again with the hidden
// first argument PDF_TEXT_ENTRY, the budget and the file's path:
//
//   zelvo-ti --internal-pdf-text CPU_SECONDS MEMORY_BYTES|none FILE
//
// a fresh process, so nothing of the parent's threads or locks is carried
// into it. Its entry (run_pdf_text_entry) sets the budget's limits on itself
// before anything else, and the parent sets the same limits on it as soon as
// it is started, so the budget holds whichever comes first. The entry writes
// the text to standard output.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::ingest {

// The hidden first argument of the child's entry.
inline constexpr std::string_view PDF_TEXT_ENTRY = "--internal-pdf-text";

// How much one extraction may use. A report of a few thousand pages of text
// needs a fraction of it.
inline constexpr std::chrono::seconds PDF_TEXT_CPU_BUDGET{20};
inline constexpr std::size_t PDF_TEXT_MEMORY_BUDGET = std::size_t{1} << 30;
// A child that waits instead of computing is stopped after this long.
inline constexpr std::chrono::seconds PDF_TEXT_TIME_LIMIT{300};

struct PdfTextBudget {
  std::chrono::seconds cpu_time = PDF_TEXT_CPU_BUDGET;
  // The child's address space; none in builds whose address sanitizer
  // reserves far more address space than any budget.
  std::optional<std::size_t> memory_bytes = default_memory_budget();
  std::chrono::seconds time_limit = PDF_TEXT_TIME_LIMIT;

  static std::optional<std::size_t> default_memory_budget();
};

// The program that reads the text, and its budget.
struct PdfTextExtractor {
  std::filesystem::path program;
  PdfTextBudget budget{};
};

// The running program with the default budget. Throws std::runtime_error
// when the system cannot tell the program's path.
PdfTextExtractor own_pdf_text_extractor();

// Runs the extractor on the PDF file open as `file` (given to the child as
// its standard input, which it reads as /proc/self/fd/0) and returns the
// text that pdf_file_to_text gives. Throws std::runtime_error with the
// child's reason when the text cannot be read, and "the text extraction used
// up its budget of N s of CPU time" / "... of N MiB of memory" when the
// budget stopped it.
std::string pdf_file_to_text_in_child(int file, const PdfTextExtractor& extractor);

// The child's entry, given the `argc` arguments after PDF_TEXT_ENTRY: sets
// the CPU time and memory limits they name on this process (core files off),
// then writes pdf_file_to_text(FILE) to standard output and returns 0, or
// writes the reason to standard error and returns non-zero (2 for malformed
// arguments or limits the system refuses).
int run_pdf_text_entry(int argc, const char* const* argv);

}  // namespace zelvo::ingest
