// Text of PDF reports through poppler, and the temporary file it is read from.
#include "ingest/pdf/pdf_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/core/errors.hpp"
#include "common/regex/regex.hpp"
#include "support/error_capture.hpp"
#include "support/pdf_writer.hpp"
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
    EXPECT_THAT(chain[1], HasSubstr(c.reason)) << c.name;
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

TEST(PdfText, TempFileNamesAreFreshVersion4Uuids) {
  const Regex form(
      "^zelvo_cti_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.pdf$");
  const std::string first = pdf_temp_file_name();
  EXPECT_TRUE(form.is_match(first)) << first;
  EXPECT_NE(first, pdf_temp_file_name());
}

}  // namespace
}  // namespace zelvo::ingest
