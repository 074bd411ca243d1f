// ingest-pdf-url run through the built zelvo-ti against a local server, with
// PDF reports made by the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "collector_test.hpp"
#include "common/db/schema.hpp"
#include "support/eventually.hpp"
#include "support/pdf_writer.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kMd5 = "d41d8cd98f00b204e9800998ecf8427e";

// A two-page report: indicators on the first page, a YARA rule on the second.
std::string report_pdf() {
  return test::text_pdf({
      {"Operation Paper Trail", "The loader beacons to 45.33.32.156 over plain HTTP.",
       std::string("Payload SHA-256: ") + kSha256, std::string("Installer MD5: ") + kMd5},
      {"Appendix A: detection", "rule Paper_Trail_Loader {",
       "  strings:", "    $beacon = \"stage2.bin\"", "  condition:", "    $beacon", "}"},
  });
}

class IngestPdfUrl : public test::CollectorTest {
 protected:
  IngestPdfUrl() : CollectorTest("ingest-pdf-url") {
    fs::create_directories(temp_dir());
    box.set_env("TMPDIR", temp_dir().string());
  }

  fs::path temp_dir() const { return box.root() / "tmp"; }

  std::vector<fs::path> temp_files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temp_dir())) files.push_back(entry.path());
    return files;
  }
};

TEST_F(IngestPdfUrl, StoresTheReportTextRulesAndIndicators) {
  const std::string url = server.url("/files/apt%20report.pdf?download=1");
  server.answer("/files/apt report.pdf", {.body = report_pdf(), .content_type = "application/pdf"});

  const auto first = ingest({"--url", url});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            "[ingest:pdf] item_id=1 extracted_rules=1 extracted_iocs=3 url=" + url + "\n");
  EXPECT_EQ(first.err, "");
  const auto requests = server.requests_to("/files/apt report.pdf");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "ZelVO-CTI/v1.3");

  EXPECT_EQ(
      column("SELECT source || '|' || source_url || '|' || item_url || '|' || title || '|' "
             "|| author || '|' || IFNULL(published_at, 'NULL') FROM items"),
      std::vector<std::string>{"127.0.0.1|http://127.0.0.1/|" + url + "|apt%20report.pdf||NULL"});
  const std::string content = column("SELECT content FROM items")[0];
  EXPECT_THAT(content, HasSubstr("The loader beacons to 45.33.32.156 over plain HTTP.\n"));
  EXPECT_THAT(content, HasSubstr("rule Paper_Trail_Loader {\n"));
  EXPECT_EQ(column("SELECT kind || ':' || name FROM artifacts"),
            std::vector<std::string>{"yara:Paper_Trail_Loader"});
  EXPECT_EQ(column("SELECT type || ':' || value FROM iocs ORDER BY type"),
            (std::vector<std::string>{"ip:45.33.32.156", std::string("md5:") + kMd5,
                                      std::string("sha256:") + kSha256}));
  EXPECT_THAT(temp_files(), IsEmpty());

  // Again: the same item, no new rule, every indicator counted again.
  const auto second = ingest({"--url", url, "--source", ""});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "[ingest:pdf] item_id=1 extracted_rules=0 extracted_iocs=3 url=" + url + "\n");
  EXPECT_EQ(count("items"), 1);
  EXPECT_EQ(count("iocs"), 3);
  EXPECT_EQ(column("SELECT source FROM items"), std::vector<std::string>{"127.0.0.1"});

  // A new report with an empty --source stores an empty source.
  server.answer("/r.pdf", {.body = report_pdf(), .content_type = "application/pdf"});
  const auto third = ingest({"--url", server.url("/r.pdf"), "--source", ""});
  ASSERT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(column("SELECT source || '|' || title FROM items WHERE id = 2"),
            std::vector<std::string>{"|r.pdf"});
}

// The item, its rules and its indicators are stored as one: a run that ends
// at its rules, or at its indicators after the item and its rules were
// written, leaves no report without them.
TEST_F(IngestPdfUrl, RunEndedBetweenItsStepsLeavesNothingOfTheReport) {
  struct Case {
    const char* step;
    const char* trigger;
  };
  const std::vector<Case> cases = {
      {"rules",
       "CREATE TRIGGER fail_step BEFORE INSERT ON artifacts "
       "BEGIN SELECT RAISE(ABORT, 'rules refused'); END;"},
      // The last step: its failure takes the whole transaction with it.
      {"indicators",
       "CREATE TRIGGER fail_step BEFORE INSERT ON iocs "
       "BEGIN SELECT RAISE(ROLLBACK, 'indicators refused'); END;"},
  };
  server.answer("/r.pdf", {.body = report_pdf(), .content_type = "application/pdf"});
  for (const auto& c : cases) {
    {
      auto conn = db::open_with_schema(box.work_dir() / "ti.db");
      conn.exec("DROP TRIGGER IF EXISTS fail_step;");
      conn.exec(c.trigger);
    }
    const auto run = ingest({"--url", server.url("/r.pdf")});
    EXPECT_EQ(run.status, 1) << c.step;
    EXPECT_THAT(run.err, StartsWith("Error: ")) << c.step;
    EXPECT_EQ(run.out, "") << c.step;
    EXPECT_EQ(count("items"), 0) << c.step;
    EXPECT_EQ(count("artifacts"), 0) << c.step;
    EXPECT_EQ(count("iocs"), 0) << c.step;
  }
}

TEST_F(IngestPdfUrl, FailuresEndTheRunWithoutRowOrTempFile) {
  box.use_test_variant();
  const std::string pdf = report_pdf();
  server.answer("/gone.pdf", {.status = 404, .body = pdf});
  server.answer("/page.pdf", {.body = "<!doctype html><html><body><h1>Sign in</h1></body></html>",
                              .content_type = "application/pdf"});
  server.answer("/blank.pdf", {.body = test::text_pdf({{}, {}})});
  server.answer("/large.pdf", {.body = pdf});
  server.answer("/slow.pdf", {.body = pdf, .held = true});  // past the time limit
  struct Case {
    const char* path;
    std::vector<std::string> error_lines;
    const char* setting = nullptr;  // a test setting of the download
    const char* value = nullptr;
  };
  const std::vector<Case> cases = {
      {"/gone.pdf", {"Error: HTTP 404 Not Found for " + server.url("/gone.pdf")}},
      {"/page.pdf",
       {"Error: PDF text extraction failed for " + server.url("/page.pdf"), "",
        "Caused by:", "    the file is not a PDF document that can be read"}},
      {"/blank.pdf",
       {"Error: PDF text extraction failed", "",
        "Caused by:", "    the PDF document holds no text"}},
      {"/large.pdf",
       {"Error: response body larger than 1000 bytes"},
       "ZELVO_TEST_PDF_MAX_BYTES",
       "1000"},
      {"/slow.pdf", {"Error: request timed out"}, "ZELVO_TEST_PDF_TIMEOUT_MS", "1000"},
  };
  for (const auto& c : cases) {
    if (c.setting) box.set_env(c.setting, c.value);
    const auto run = ingest({"--url", server.url(c.path)});
    if (c.setting) box.unset_env(c.setting);
    EXPECT_EQ(run.status, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    // Only the error: poppler's own complaints are silenced, and no part of it.
    EXPECT_THAT(run.err, Not(HasSubstr("poppler"))) << c.path;
    const auto lines = run.err_lines();
    ASSERT_EQ(lines.size(), c.error_lines.size()) << c.path << "\n" << run.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_THAT(lines[i], StartsWith(c.error_lines[i])) << c.path;
    }
    EXPECT_THAT(temp_files(), IsEmpty()) << c.path;
  }
  EXPECT_EQ(count("items"), 0);
}

// The children of `parent` whose command line holds `text`.
std::vector<pid_t> children_running(pid_t parent, const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    try {
      // "PID (COMMAND) STATE PPID ...": the parent follows the last ")".
      const std::string stat = test::read_text_file(entry.path() / "stat");
      std::istringstream after(stat.substr(stat.rfind(')') + 1));
      std::string state;
      pid_t ppid = 0;
      after >> state >> ppid;
      if (ppid == parent &&
          test::read_text_file(entry.path() / "cmdline").find(text) != std::string::npos) {
        found.push_back(std::stoi(name));
      }
    } catch (const std::exception&) {
      // ended meanwhile
    }
  }
  return found;
}

// A run killed outright (SIGKILL, no handler runs) while its text reader
// works on the downloaded report leaves nothing in the temporary folder: the
// report, which the reader holds as its standard input, never had a name
// there.
TEST_F(IngestPdfUrl, AKilledRunLeavesNoDownloadedReport) {
  // A report whose text takes the reader seconds of work.
  server.answer("/slow-text.pdf", {.body = test::text_operator_bomb(std::size_t{1} << 30),
                                   .content_type = "application/pdf"});
  auto finished = std::async(std::launch::async, [&] {
    return box.run_in_shell("\"$@\" & echo $! > run.pid; wait $!; echo \"status=$?\"",
                            {"ingest-pdf-url", "--url", server.url("/slow-text.pdf")});
  });
  ASSERT_TRUE(test::eventually(
      [&] { return box.has_file("run.pid") && box.read_file("run.pid").ends_with('\n'); }));
  const pid_t run = std::stoi(box.read_file("run.pid"));
  std::vector<pid_t> readers;
  ASSERT_TRUE(test::eventually([&] {
    readers = children_running(run, "--internal-pdf-text");
    return !readers.empty();
  }));
  // The reader's input is the report, a file of the temporary folder's
  // file system that has no name in it.
  const fs::path input = fs::path("/proc") / std::to_string(readers.front()) / "fd" / "0";
  struct stat report {};
  struct stat folder {};
  ASSERT_EQ(::stat(input.c_str(), &report), 0);
  ASSERT_EQ(::stat(temp_dir().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISREG(report.st_mode));
  EXPECT_EQ(report.st_dev, folder.st_dev);
  EXPECT_EQ(report.st_nlink, 0u);
  EXPECT_THAT(temp_files(), IsEmpty());

  ASSERT_EQ(::kill(run, SIGKILL), 0);
  EXPECT_THAT(finished.get().out, HasSubstr("status=137"));
  EXPECT_TRUE(
      test::eventually([&] { return children_running(run, "--internal-pdf-text").empty(); }));
  EXPECT_THAT(temp_files(), IsEmpty());
  EXPECT_EQ(count("items"), 0);
}

// The program a user runs has no test settings: the size cap a test variant
// would take from the environment leaves it unmoved.
TEST_F(IngestPdfUrl, TheShippedProgramIgnoresTestSettings) {
  server.answer("/r.pdf", {.body = report_pdf(), .content_type = "application/pdf"});
  box.set_env("ZELVO_TEST_PDF_MAX_BYTES", "1000");
  const auto run = ingest({"--url", server.url("/r.pdf")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count("items"), 1);
}

}  // namespace
}  // namespace zelvo
