// A one-megabyte line of digits and dots, the worst case of every address
// and version pattern, through each extractor that reads outside text: each
// ends with a bounded result.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "extract/detection_rules.hpp"
#include "extract/ioc_lines.hpp"
#include "extract/refang.hpp"
#include "extract/rule_import.hpp"
#include "extract/text_iocs.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kLineBytes = std::size_t{1} << 20;

std::string line_of(std::string_view piece) {
  std::string line;
  line.reserve(kLineBytes + piece.size());
  while (line.size() < kLineBytes) line += piece;
  return line;
}

// Runs `check` and says how long it took, for the record of the test run.
template <class Check>
void timed(const char* line, const char* extractor, Check check) {
  const auto started = std::chrono::steady_clock::now();
  check();
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started);
  std::cerr << line << ", " << extractor << ": " << took.count() << " s\n";
}

TEST(HostileText, AMegabyteLineOfDigitsAndDotsEndsInEveryExtractor) {
  const std::vector<std::pair<const char*, std::string>> lines = {
      {"short numbers", line_of("1.2.")},
      {"address-like runs", line_of("45.33.32.156.")},
      {"long numbers", line_of("1234567890.")},
      {"defanged dots", line_of("8[.]8[.]")},
      {"digits only", std::string(kLineBytes, '7')},
  };
  for (const auto& [name, line] : lines) {
    SCOPED_TRACE(name);
    std::string storage;
    timed(name, "free text", [&] {
      EXPECT_LE(find_text_iocs(refang_free_text(line, storage)).size(), line.size() / 7);
    });
    timed(name, "list lines", [&] { EXPECT_LE(parse_ioc_lines(line).size(), 1u); });
    timed(name, "rule text", [&] { EXPECT_LE(scan_rule_text_iocs(line).size(), line.size() / 7); });
    timed(name, "rule finder", [&] { EXPECT_TRUE(find_detection_artifacts(line).empty()); });
  }
}

}  // namespace
}  // namespace zelvo::extract
