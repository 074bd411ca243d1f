// Replays seed inputs through a fuzz target's entry as an ordinary program,
// so that every seed runs on every test run without libFuzzer: each argument
// is a file, or a folder whose files (at any depth) are fed in name order.
// Exits non-zero when an argument is missing or names no input at all, or
// when one input takes longer than the fuzzer's own time-out (10 s); a seed
// that breaks the target fails the sanitizers or the target's checks.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.hpp"

namespace {

constexpr std::chrono::seconds kInputTimeLimit{10};

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& argument) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(argument)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argument)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
  } else if (std::filesystem::is_regular_file(argument)) {
    files.push_back(argument);
  }
  return files;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::vector<std::filesystem::path> files = inputs_of(argv[i]);
    if (files.empty()) {
      std::fprintf(stderr, "no inputs in %s\n", argv[i]);
      return 1;
    }
    for (const auto& file : files) {
      const std::string bytes = read_bytes(file);
      const auto started = std::chrono::steady_clock::now();
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      const auto took = std::chrono::steady_clock::now() - started;
      ++replayed;
      if (took > kInputTimeLimit) {
        std::fprintf(stderr, "%s took %.1f s, over the %lld s limit\n", file.c_str(),
                     std::chrono::duration<double>(took).count(),
                     static_cast<long long>(kInputTimeLimit.count()));
        return 1;
      }
    }
  }
  std::printf("replayed %zu inputs\n", replayed);
  return replayed == 0 ? 1 : 0;
}
