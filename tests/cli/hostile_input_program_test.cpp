// The built program against hostile or broken surroundings: a feed that tries
// to age other feeds' items, a .env others may change, text that would drive
// the terminal, a disk that fills up, files that are no regular files, and a
// standard output that cannot be written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/time/time_text.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kAttackMap =
    "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n";

// Whether `text` holds anything that drives a terminal: a control character
// other than the line feed, a C1 control or a bidirectional override.
bool has_terminal_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      return true;
    }
    if (text.substr(i).starts_with("\xE2\x80\xAE") || text.substr(i).starts_with("\xE2\x81\xA6")) {
      return true;
    }
  }
  return false;
}

std::string article(const std::string& title) {
  std::string words;
  for (int i = 0; i < 70; ++i) words += "word" + std::to_string(i) + " ";
  return "<html><body><article><h1>" + title + "</h1><p>" + words + "</p></article></body></html>";
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("attack_map.yaml", kAttackMap);
    box.write_file("feeds.yaml", "feeds: []\n");
    box.write_file("sources.yaml", "meta: {}\n");
  }

  std::string url(const std::string& path) const { return server.url(path); }

  // The feed list names one feed of one entry whose page at `page_path` is
  // `page_html`.
  void serve_one_entry(const std::string& page_path, std::string page_html) {
    server.answer("/feed", {.body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F"
                                    "</title><item><title>S</title><link>" +
                                    url(page_path) + "</link></item></channel></rss>",
                            .content_type = "application/rss+xml"});
    server.answer(page_path, {.body = std::move(page_html), .content_type = "text/html"});
    box.write_feed_list({url("/feed")});
  }

  test::HttpServer server;
  test::Sandbox box;
};

// A second feed that lists the first feed's link dated 1970 must not get it
// deleted by the next retention run.
TEST_F(HostileInput, ASecondFeedCannotAgeTheItemsOfTheFirst) {
  const std::string link = url("/story");
  const std::string recent =
      format_utc(utc_now() - std::chrono::hours(2), "%a, %d %b %Y %H:%M:%S GMT");
  const auto rss = [&](const std::string& title, const std::string& date) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title +
           "</title><item><title>Story</title><link>" + link + "</link><pubDate>" + date +
           "</pubDate></item></channel></rss>";
  };
  server.answer("/own", {.body = rss("Own", recent), .content_type = "application/rss+xml"});
  server.answer("/hostile", {.body = rss("Hostile", "Thu, 01 Jan 1970 00:00:00 GMT"),
                             .content_type = "application/rss+xml"});
  server.answer("/story", {.body = article("Story"), .content_type = "text/html"});
  box.write_feed_list({url("/own"), url("/hostile")});

  ASSERT_EQ(box.run({"ingest", "--concurrency", "1"}).status, 0);
  const auto retain = box.run({"retain"});
  ASSERT_EQ(retain.status, 0) << retain.err;

  EXPECT_EQ(box.query_texts("SELECT item_url || ' ' || source_url FROM items"),
            std::vector<std::string>{link + " " + url("/own")});
  EXPECT_EQ(box.query_texts("SELECT substr(published_at, 1, 4) FROM items"),
            std::vector<std::string>{recent.substr(12, 4)});
}

// A .env decides API keys and proxies: one above the working folder that
// others may change is skipped with one warning and the stored keys stay;
// a trusted one that replaces a stored key says so, without the value.
TEST_F(HostileInput, UntrustedDotenvIsSkippedAndKeyReplacementsAreNamed) {
  box.set_env("VT_API_KEY", "first-key-value");
  ASSERT_EQ(box.run({"list"}).status, 0);
  const fs::path key_file = box.config_dir() / "secrets.json";
  const std::string stored = test::read_text_file(key_file);
  box.unset_env("VT_API_KEY");

  const fs::path dotenv = box.root() / ".env";
  test::write_text_file(dotenv, "VT_API_KEY=planted-key-value\nHTTPS_PROXY=http://127.0.0.1:1\n");
  for (const mode_t mode : {0664, 0646}) {
    ASSERT_EQ(::chmod(dotenv.c_str(), mode), 0);
    const auto run = box.run({"list"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err,
                HasSubstr("[env] skipped " + dotenv.string() +
                          ": group or others may change it (mode 0" + std::to_string(mode / 64) +
                          std::to_string(mode / 8 % 8) + std::to_string(mode % 8) + ")\n"));
    EXPECT_EQ(test::read_text_file(key_file), stored) << "the stored key was replaced";
  }

  ASSERT_EQ(::chmod(dotenv.c_str(), 0600), 0);
  const auto trusted = box.run({"list"});
  ASSERT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_THAT(trusted.err, HasSubstr("[secrets] the stored vt_api_key in " + key_file.string() +
                                     " is replaced by VT_API_KEY from " + dotenv.string() + "\n"));
  EXPECT_THAT(trusted.err, Not(HasSubstr("key-value")));
  EXPECT_NE(test::read_text_file(key_file), stored);
  const auto again = box.run({"list"});
  EXPECT_EQ(again.err, "") << "the same key again is no replacement";
}

// Feed titles, links and rule names come from outside: whatever they hold,
// neither stream carries a terminal control.
TEST_F(HostileInput, OutsideTextReachesNoTerminalRaw) {
  const std::string page = url("/page");
  const std::string forged = url("/gone") + "\r\n[+] Artifact added: kind=yara, name='forged'";
  server.answer("/feed.json",
                {.body = R"({"version": "https://jsonfeed.org/version/1.1",
                  "title": "Evil\u001b]0;owned\u0007 Feed \u009b2J \u202etxt.exe",
                  "items": [{"id": "1", "url": ")" +
                         page + R"("},
                            {"id": "2", "url": ")" +
                         url("/gone") + R"(\r\n[+] Artifact added: kind=yara, name='forged'"}]})",
                 .content_type = "application/feed+json"});
  server.answer("/page", {.body = article("Page"), .content_type = "text/html"});
  box.write_feed_list({url("/feed.json")});

  std::vector<test::RunResult> runs;
  runs.push_back(box.run({"ingest"}));
  runs.push_back(box.run({"list"}));
  runs.push_back(box.run({"add-artifact", "--item-url", page, "--kind", "yara", "--name",
                          "rule\xC2\x9B"
                          "31m\r\n[+] done \xE2\x80\xAE"
                          "evil",
                          "--content", "rule a { condition: true }"}));
  runs.push_back(box.run({"list-artifacts", "--item-url", page}));
  runs.push_back(box.run({"stats"}));
  runs.push_back(box.run({"export", "--out", "report\x1b[2J.csv"}));
  for (const auto& run : runs) {
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(has_terminal_control(run.out)) << run.out;
    EXPECT_FALSE(has_terminal_control(run.err)) << run.err;
  }
  EXPECT_THAT(runs[0].out, HasSubstr("[ingest-all] Evil\xEF\xBF\xBD]0;owned\xEF\xBF\xBD Feed"));
  // A link holding a line break is no usable link: the entry is reported, never fetched.
  EXPECT_THAT(runs[0].err, HasSubstr("[!] entry without link in " + url("/feed.json") + "\n"));
  EXPECT_THAT(runs[0].err, Not(HasSubstr("Artifact added")));
  EXPECT_THAT(runs[3].out, HasSubstr(" - yara: rule\xEF\xBF\xBD"));
  EXPECT_EQ(runs[5].out, "[+] Exported to report\xEF\xBF\xBD[2J.csv\n");
  // A kind outside the schema's is a usage error, echoed without its controls.
  const auto refused = box.run({"add-artifact", "--item-url", page, "--kind", "yara\x1b[2J",
                                "--name", "n", "--content", "c"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(has_terminal_control(refused.err)) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("invalid value 'yara\xEF\xBF\xBD[2J' for '--kind'"));
  // The stored values stay as they came.
  EXPECT_EQ(box.query_texts("SELECT COUNT(*) FROM items WHERE instr(source, char(27)) > 0"),
            std::vector<std::string>{"1"});
}

class ExportFixture : public HostileInput {
 protected:
  void SetUp() override {
    HostileInput::SetUp();
    serve_one_entry("/page", article("Page"));
    ASSERT_EQ(box.run({"ingest"}).status, 0);
    add_rule("first", 'a');
  }

  void add_rule(const std::string& name, char fill) {
    box.write_file(name + ".yar", "rule " + name + " { strings: $a = \"" +
                                      std::string(150000, fill) + "\" condition: $a }\n");
    const auto run = box.run({"add-artifact", "--item-url", url("/page"), "--kind", "yara",
                              "--name", name, "--file", name + ".yar"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  std::size_t files_in_work() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(box.work_dir()), fs::directory_iterator{}));
  }
};

// An export replaces its file whole or not at all: a disk that fills up
// half-way (here a file-size limit) leaves the previous export as it was.
TEST_F(ExportFixture, AFailedExportKeepsThePreviousFileWhole) {
  ASSERT_EQ(box.run({"export-artifacts", "--kind", "yara", "--out", "rules.ndjson"}).status, 0);
  const std::string previous = box.read_file("rules.ndjson");
  ASSERT_GT(previous.size(), 150000u);
  add_rule("second", 'b');
  const std::size_t files = files_in_work();

  // 400 blocks of 512 bytes: the second rule no longer fits.
  const auto full =
      box.run_in_shell("ulimit -f 400; trap '' XFSZ; exec \"$@\"",
                       {"export-artifacts", "--kind", "yara", "--out", "rules.ndjson"});
  EXPECT_EQ(full.status, 1);
  EXPECT_THAT(full.err, HasSubstr("Error: cannot write rules.ndjson: File too large"));
  EXPECT_THAT(full.out, Not(HasSubstr("[+] Exported")));
  EXPECT_EQ(box.read_file("rules.ndjson"), previous);
  EXPECT_EQ(files_in_work(), files) << "the temporary file is removed";

  const auto device = box.run({"export-artifacts", "--kind", "yara", "--out", "/dev/full"});
  EXPECT_EQ(device.status, 1);
  EXPECT_THAT(device.err, HasSubstr("Error: cannot write /dev/full: No space left on device"));
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the device node is never replaced";

  const auto empty = box.run({"export-artifacts", "--kind", "yara", "--out", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_THAT(empty.err, HasSubstr("Error: no file to write: the path is empty"));

  const auto whole = box.run({"export-artifacts", "--kind", "yara", "--out", "rules.ndjson"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_GT(box.read_file("rules.ndjson").size(), 300000u);
}

// A command whose results cannot be written has not succeeded.
TEST_F(ExportFixture, AStandardOutputThatCannotBeWrittenFailsTheRun) {
  for (const char* command : {"list", "stats", "list-artifacts"}) {
    std::vector<std::string> args = {command};
    if (std::string(command) == "list-artifacts") args = {command, "--item-url", url("/page")};
    const auto run = box.run_in_shell("exec \"$@\" >/dev/full", args);
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_THAT(run.err, HasSubstr("Error: cannot write standard output: No space left on device"))
        << command;
  }
}

// Files named by options and the key files are opened without waiting and
// must be regular files of a bounded size: a FIFO or /dev/zero fails at once,
// naming the file.
TEST_F(HostileInput, SpecialFilesInFileOptionsFailAtOnceNamed) {
  const fs::path fifo = box.work_dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  serve_one_entry("/page", article("Page"));
  ASSERT_EQ(box.run({"ingest"}).status, 0);

  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  std::vector<Case> cases;
  for (const std::string& special : {fifo.string(), std::string("/dev/zero")}) {
    const std::string kind = special == "/dev/zero" ? "a device" : "a FIFO";
    const std::string refused = "cannot read " + special + ": it is " + kind;
    cases.push_back({"--feeds " + special, {"ingest", "--feeds", special}, 1, refused});
    cases.push_back({"--feeds at start-up " + special, {"--feeds", special, "list"}, 1, refused});
    cases.push_back({"--sources " + special,
                     {"--sources", special, "list"},
                     0,
                     "[sources] skipped: " + refused});
    cases.push_back({"ingest --sources " + special,
                     {"ingest", "--sources", special},
                     0,
                     "[sources] skipped: " + refused});
    cases.push_back({"--file " + special,
                     {"add-artifact", "--item-url", url("/page"), "--kind", "yara", "--name", "x",
                      "--file", special},
                     1,
                     refused});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refusal ends the run: one that waited on the file would not end.
    const auto run = box.run(c.args);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.message));
  }

  // The key files: a FIFO as secrets.json, then as the master key.
  box.set_env("VT_API_KEY", "key-value");
  const fs::path key_file = box.config_dir() / "secrets.json";
  fs::create_directories(key_file.parent_path());
  ASSERT_EQ(::mkfifo(key_file.c_str(), 0600), 0);
  auto run = box.run({"list"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("[secrets] WARNING: VT_API_KEY could not be stored in " +
                                 key_file.string() + ": cannot read " + key_file.string() +
                                 ": it is a FIFO"));
  fs::remove(key_file);
  const fs::path master_key = box.home_dir() / ".config" / "zelvo-ti" / "master.key";
  fs::remove(master_key);
  fs::create_directories(master_key.parent_path());
  ASSERT_EQ(::mkfifo(master_key.c_str(), 0600), 0);
  run = box.run({"list"});
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("the master key " + master_key.string() +
                                 " is not a 32-byte regular file"));
  EXPECT_THAT(run.err, Not(HasSubstr("key-value")));
}

// Pages are parsed from their first 16 MiB only; the cut is said.
TEST_F(HostileInput, APageCutBeforeParsingIsReported) {
  const std::string big =
      "<html><body><article><p>" + std::string(17 << 20, 'w') + "</p></article></body></html>";
  serve_one_entry("/big", big);
  const auto run = box.run({"ingest"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("[!] page cut to its first 16 MiB of " + std::to_string(big.size()) +
                        " bytes, the rest is not read: " + url("/big") + "\n"));
}

}  // namespace
}  // namespace zelvo
