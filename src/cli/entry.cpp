#include "cli/entry.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/parse_cli.hpp"
#include "cli/parser_texts.hpp"
#include "cli/run_cli.hpp"
#include "cli/standard_output.hpp"
#include "common/core/errors.hpp"
#include "common/core/line_writer.hpp"
#include "common/core/runtime.hpp"
#include "common/platform/termination_cleanup.hpp"
#include "ingest/pdf/pdf_text_child.hpp"

namespace zelvo::cli {
namespace {

constexpr int kStatusError = 1;
constexpr int kStatusRuntimeFailed = 101;
// How long a run asked to end by a signal may take to close what it holds.
constexpr std::chrono::seconds kClosingGrace{5};

std::string render_any(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return render_error(e);
  } catch (...) {
    return "unknown error";
  }
}

// Parses, then runs the subcommand. Returns the exit status, and the error
// of a failed run in `error`.
int parse_and_run(int argc, char** argv, StandardOutput& output, std::exception_ptr& error) {
  auto outcome = parse_cli_args(std::vector<std::string>(argv, argv + argc), process_env);
  if (const auto* exit = std::get_if<ParseExit>(&outcome)) {
    print_parser_texts(*exit);
    return exit->status;
  }
  try {
    run_cli(std::get<Cli>(outcome));
    // A command whose results could not be written has not succeeded.
    output.finish();
    return 0;
  } catch (...) {
    error = std::current_exception();
    return kStatusError;
  }
}

}  // namespace

int program_main(int argc, char** argv) {
  // The child that reads a PDF report's text for ingest-pdf-url.
  if (argc >= 2 && argv[1] == ingest::PDF_TEXT_ENTRY) {
    return ingest::run_pdf_text_entry(argc - 2, argv + 2);
  }
  // A signal asks the run to end: it closes its connections, then ends.
  platform::end_gracefully_on_signal(kClosingGrace);
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    LineWriter::standard_error().text(std::string("Failed building the Runtime: ") + e.what() +
                                      '\n');
    return kStatusRuntimeFailed;
  }
  StandardOutput output;
  std::exception_ptr error;
  const int status = parse_and_run(argc, argv, output, error);
  // The runtime is shut down first, so no job of the run writes after the error.
  runtime.reset();
  if (const int signal_number = platform::ending_signal(); signal_number != 0) {
    platform::end_as_signalled(signal_number);
  }
  if (error) LineWriter::standard_error().text("Error: " + render_any(error) + '\n');
  return status;
}

}  // namespace zelvo::cli
