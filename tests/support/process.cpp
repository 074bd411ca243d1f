/*
 * Runs a child through the platform runner, filled field for field from a ProcessSpec, and moves
 * its captured output into a RunResult whose line views come from split_lines.
 */
#include "support/process.hpp"

#include <sstream>

#include "common/platform/child_process.hpp"

namespace zelvo::test {

// Built on std::getline, so "a\n\nb\n" gives {"a", "", "b"}: there is no empty entry after a final
// line feed, and a last line without a line feed is still kept.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> RunResult::err_lines() const { return split_lines(err); }
std::vector<std::string> RunResult::out_lines() const { return split_lines(out); }

RunResult run_process(const ProcessSpec& spec) {
  auto done = platform::run_child({.program = spec.program,
                                   .args = spec.args,
                                   .work_dir = spec.work_dir,
                                   .environment = spec.env,
                                   .stdin_text = spec.stdin_text,
                                   .timeout = spec.timeout});
  return {.status = done.status,
          .out = std::move(done.out),
          .err = std::move(done.err),
          .timed_out = done.timed_out};
}

}  // namespace zelvo::test
