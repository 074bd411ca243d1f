// Text of PDF reports through poppler, and the temporary file it is read from.
#include "ingest/pdf/pdf_text.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/core/errors.hpp"
#include "common/regex/regex.hpp"
#include "support/error_capture.hpp"
#include "support/pdf_writer.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The built program reads the text, as in ingest-pdf-url.
PdfTextExtractor extractor(PdfTextBudget budget = {}) {
  return {.program = ZELVO_TI_BINARY, .budget = budget};
}

std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path());
  return entries;
}

TEST(PdfText, EveryPageInOrderAndTheTempFileRemoved) {
  const testing::TempFolder folder;
  const std::string pdf =
      test::text_pdf({{"First page (one)", "C:\\Users\\x"}, {}, {"Third page"}});
  const std::string text = pdf_bytes_to_text(pdf, extractor(), folder.path());
  EXPECT_EQ(text, "First page (one)\nC:\\Users\\x\nThird page\n");
  EXPECT_THAT(entries_of(folder.path()), IsEmpty());
}

TEST(PdfText, UnreadableDocumentsFailAndLeaveNoFile) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"html page", "<!doctype html><html><body><p>Not found</p></body></html>",
       "the file is not a PDF document that can be read"},
      {"empty body", "", "the file is not a PDF document that can be read"},
      {"cut short", test::text_pdf({{"Some text"}}).substr(0, 60),
       "the file is not a PDF document that can be read"},
      {"blank pages", test::text_pdf({{}, {}}), "the PDF document holds no text"},
  };
  const testing::TempFolder folder;
  for (const auto& c : cases) {
    const auto chain =
        testing::chain_of_error([&] { pdf_bytes_to_text(c.bytes, extractor(), folder.path()); });
    ASSERT_EQ(chain.size(), 2u) << c.name;
    EXPECT_EQ(chain[0], PDF_EXTRACTION_FAILED) << c.name;
    EXPECT_EQ(chain[1], c.reason) << c.name;  // nothing of poppler's own wording
    EXPECT_THAT(entries_of(folder.path()), IsEmpty()) << c.name;
  }
}

TEST(PdfText, UnwritableTempFolderIsAWriteError) {
  const testing::TempFolder folder;
  const auto chain = testing::chain_of_error(
      [&] { pdf_bytes_to_text(test::text_pdf({{"x"}}), extractor(), folder / "missing"); });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], "write temp pdf");
  EXPECT_THAT(chain[1], HasSubstr("cannot create"));
}

// A small file that unpacks into a flood of page operators ends at the CPU
// budget of the child that reads it, with no text and no file left.
TEST(PdfText, AnOperatorBombEndsAtTheBudget) {
  const testing::TempFolder folder;
  const std::string bomb = test::text_operator_bomb(std::size_t{1} << 30);
  ASSERT_LT(bomb.size(), 10u << 20);
  const auto chain = testing::chain_of_error([&] {
    pdf_bytes_to_text(bomb, extractor({.cpu_time = std::chrono::seconds(1)}), folder.path());
  });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], PDF_EXTRACTION_FAILED);
  EXPECT_EQ(chain[1], "the text extraction used up its budget of 1 s of CPU time and was stopped");
  EXPECT_THAT(entries_of(folder.path()), IsEmpty());

  // The same document read to its end shows its one character.
  const std::string small = test::text_operator_bomb(std::size_t{4} << 20);
  EXPECT_EQ(pdf_bytes_to_text(small, extractor(), folder.path()), "x\n");
}

TEST(PdfText, AProgramWithoutTheEntryIsAClearFailure) {
  const testing::TempFolder folder;
  const auto chain = testing::chain_of_error([&] {
    pdf_bytes_to_text(test::text_pdf({{"x"}}), {.program = folder / "missing"}, folder.path());
  });
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], PDF_EXTRACTION_FAILED);
  EXPECT_THAT(chain[1], HasSubstr("No such file or directory"));
  EXPECT_THAT(entries_of(folder.path()), IsEmpty());
}

// The soft and hard value of the limit `name` in a /proc/PID/limits text.
std::pair<std::string, std::string> limit_of(const std::string& limits, const std::string& name) {
  std::istringstream lines(limits);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with(name + " ")) continue;
    std::istringstream values(line.substr(name.size()));
    std::pair<std::string, std::string> soft_hard;
    values >> soft_hard.first >> soft_hard.second;
    return soft_hard;
  }
  return {};
}

// The limits of the child started as `args` (with no limits set by this
// process), read from /proc once it has ended but before it is reaped.
std::string limits_of_child(std::vector<std::string> args) {
  args.insert(args.begin(), ZELVO_TI_BINARY);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return "cannot start: " + std::to_string(error);
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  std::ifstream file("/proc/" + std::to_string(pid) + "/limits");
  std::ostringstream text;
  text << file.rdbuf();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text.str();
}

// The child sets its budget on itself first thing, so it holds even when it
// runs before the parent has set the same limits on it.
TEST(PdfText, TheChildSetsItsBudgetOnItself) {
  const testing::TempFolder folder;
  const auto pdf = folder.write("report.pdf", test::text_pdf({{"x"}}));
  // An address space far above what an address-sanitized program reserves.
  const std::string memory = std::to_string(std::size_t{1} << 46);
  const std::string limits =
      limits_of_child({std::string(PDF_TEXT_ENTRY), "7", memory, pdf.string()});
  EXPECT_EQ(limit_of(limits, "Max cpu time"), std::make_pair(std::string("7"), std::string("8")))
      << limits;
  EXPECT_EQ(limit_of(limits, "Max address space"), std::make_pair(memory, memory)) << limits;
  EXPECT_EQ(limit_of(limits, "Max core file size"),
            std::make_pair(std::string("0"), std::string("0")))
      << limits;

  const std::string unlimited_memory =
      limits_of_child({std::string(PDF_TEXT_ENTRY), "7", "none", pdf.string()});
  EXPECT_EQ(limit_of(unlimited_memory, "Max cpu time").first, "7");
  EXPECT_EQ(limit_of(unlimited_memory, "Max address space").first, "unlimited");

  // Malformed budgets: no text is read without its limits.
  const std::vector<std::vector<std::string>> malformed = {{"7", "none"},
                                                           {"0", "none", pdf.string()},
                                                           {"7", "lots", pdf.string()},
                                                           {"-1", "none", pdf.string()},
                                                           {"7", "0", pdf.string()},
                                                           {pdf.string()}};
  for (const auto& args : malformed) {
    std::vector<std::string> full{std::string(PDF_TEXT_ENTRY)};
    full.insert(full.end(), args.begin(), args.end());
    const auto run = test::run_process({.program = ZELVO_TI_BINARY, .args = full});
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_EQ(run.err, "usage: --internal-pdf-text CPU_SECONDS MEMORY_BYTES|none FILE\n");
  }
}

TEST(PdfText, TempFileNamesAreFreshVersion4Uuids) {
  const Regex form(
      "^zelvo_cti_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf$");
  const std::string first = pdf_temp_file_name();
  EXPECT_TRUE(form.is_match(first)) << first;
  EXPECT_NE(first, pdf_temp_file_name());
}

}  // namespace
}  // namespace zelvo::ingest
