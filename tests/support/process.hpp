#pragma once
// Runs a program as a child process and captures what it wrote.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::test {

// What a finished child process gave back.
struct RunResult {
  int status = -1;         // exit status; 128 + the signal number when a signal ended it
  std::string out{};       // everything written to standard output
  std::string err{};       // everything written to standard error
  bool timed_out = false;  // killed after the time limit

  // `err` split into lines (without their line feeds).
  std::vector<std::string> err_lines() const;
  std::vector<std::string> out_lines() const;
};

// `text` split into lines, without their line feeds.
std::vector<std::string> split_lines(const std::string& text);

struct ProcessSpec {
  std::filesystem::path program{};   // path of the executable (a bare name is looked up in PATH)
  std::vector<std::string> args{};   // arguments after the program path
  std::filesystem::path work_dir{};  // working folder of the child
  std::vector<std::string> env{};    // the child's whole environment, "NAME=value" entries
  std::string stdin_text{};          // fed to standard input, which is then closed
  std::chrono::milliseconds timeout{std::chrono::minutes(10)};  // a hang detector only
};

// Runs the child through the platform layer's runner (common/platform/
// child_process.hpp): input fed, both output pipes read together, killed after
// the time limit. Throws std::system_error when the child cannot be started.
RunResult run_process(const ProcessSpec& spec);

}  // namespace zelvo::test
