// `auto-export` run by the built program against local feeds and a local
// webhook receiver.

#include "cli/handlers/auto_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/core/errors.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Each test gets a local HTTP server and a sandboxed run of the built program. SetUp serves an
// Atom feed with two entries on the same server, one published two hours ago and one ten days ago,
// plus an article page for each and a webhook path that answers 204.
class AutoExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // This config is an empty YAML list, so the run finds the file but reads no entries from it.
    box.add_config("attack_map.yaml", "[]\n");
    // Publication times follow the real clock, so whenever the test runs, the fresh entry stays
    // two hours old and the stale one ten days old.
    const UtcTime now = utc_now();
    server.answer("/atom", {.body = atom({entry("/fresh", now - std::chrono::hours(2)),
                                          entry("/stale", now - std::chrono::hours(24 * 10))}),
                            .content_type = "application/atom+xml"});
    // Each page carries its own address (.5 for the fresh entry, .6 for the stale one), so the
    // later checks can tell which article's indicators got through.
    server.answer("/fresh", {.body = page("185.220.101.5"), .content_type = "text/html"});
    server.answer("/stale", {.body = page("185.220.101.6"), .content_type = "text/html"});
    // A 204 with no body is the success reply for the push; tests that need a failure or a
    // redirect replace this answer.
    server.answer("/hook", {.status = 204});
    // The feed is served under the host name "feeds" while the entries point at "blog"; both are
    // names on the one server's port.
    const std::string feed = url("feeds", "/atom");
    // Listed twice: auto-export runs every listed URL.
    box.write_file("feeds.yaml", "feeds:\n  - \"" + feed + "\"\n  - \"" + feed + "\"\n");
  }

  std::string url(const std::string& host, const std::string& path) const {
    return "http://" + host + ".localhost:" + std::to_string(server.port()) + path;
  }

  // Gives one Atom entry whose id and link are both the blog URL for path and whose title is
  // "Report " plus the path, the text the CSV checks match on.
  std::string entry(const std::string& path, UtcTime published) const {
    return "<entry><title>Report " + path + "</title><id>" + url("blog", path) +
           "</id><link href=\"" + url("blog", path) + "\"/><published>" +
           format_rfc3339(published) + "</published></entry>";
  }

  // The feed title "Threat Blog" is what the CSVs and the webhook report as the source.
  static std::string atom(const std::vector<std::string>& entries) {
    std::string body =
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Threat "
        "Blog</title>";
    for (const auto& e : entries) body += e;
    return body + "</feed>";
  }

  // A minimal article with one IPv4 address and one 64-hex-digit digest inside an article element,
  // giving the run indicators to find.
  static std::string page(const std::string& ip) {
    return "<html><body><article><p>The operators staged tooling on " + ip +
           " and dropped a payload with SHA-256 "
           "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 on hosts."
           "</p></article></body></html>";
  }

  // Opens the run's ti.db in the sandbox work folder and returns the single integer the SQL
  // yields, such as a COUNT(*).
  std::int64_t count(const char* sql) {
    auto conn = db::Connection::open(box.work_dir() / "ti.db");
    return testing::query_int(conn, sql);
  }

  // Declared before box, so it is constructed first and destroyed last.
  test::HttpServer server;
  test::Sandbox box;
};

// This test covers the full path with an own output folder and a 30-day window. Feeds are fetched,
// the stale item stays out, both CSVs get the _30d suffix, and the indicators are posted once.
TEST_F(AutoExport, IngestsExportsAndPushesTheWindow) {
  // The placeholder file makes out/ exist, since auto-export stops on a missing output folder.
  box.write_file("out/.keep", "");
  // Three header forms are given: a plain one, one with no colon, and one padded around its name
  // and value whose value holds a colon. The colonless one does not stop the run, and the padded
  // one arrives trimmed and split at its first colon.
  const auto run =
      box.run({"auto-export", "--out-dir", "out", "--days", "30", "--webhook-url",
               server.url("/hook"), "--webhook-header", "Authorization: Splunk tok",
               "--webhook-header", "no colon", "--webhook-header", "  X-Trace :  a:b  "});
  ASSERT_EQ(run.status, 0) << run.err;
  // There are two fetches because feeds.yaml lists the same URL twice.
  EXPECT_EQ(server.requests_to("/atom").size(), 2u);
  // The stats banner says 14 days although --days is 30, so the stats window does not follow the
  // export window.
  EXPECT_THAT(run.out, HasSubstr("[+] TI Stats (last 14 days, by ingestion time)\n"));
  EXPECT_THAT(run.out, HasSubstr("[+] Wrote out/articles_30d.csv\n[+] Wrote out/iocs_30d.csv\n"
                                 "[+] Webhook push ok -> " +
                                 server.url("/hook") + "\n"));

  // Retention ran first: the ten-day-old item is junk and stays out.
  const std::string articles = box.read_file("out/articles_30d.csv");
  EXPECT_THAT(articles, StartsWith("published_at,first_seen_at,source,title,author,country,"
                                   "confidence,item_url\n"));
  // After the source and title come an empty author and country, then Medium confidence.
  EXPECT_THAT(articles, HasSubstr(",Threat Blog,Report /fresh,,,Medium,"));
  EXPECT_THAT(articles, Not(HasSubstr("/stale")));
  const std::string iocs = box.read_file("out/iocs_30d.csv");
  // The leading newline anchors the row start, so "ip" must be the first column, followed by the
  // value, source and title.
  EXPECT_THAT(iocs, HasSubstr("\nip,185.220.101.5,Threat Blog,Report /fresh,"));
  EXPECT_THAT(iocs, Not(HasSubstr("185.220.101.6")));

  const auto hooks = server.requests_to("/hook");
  // There is one POST although the feed was fetched twice.
  ASSERT_EQ(hooks.size(), 1u);
  const auto& hook = hooks[0];
  EXPECT_EQ(hook.method, "POST");
  EXPECT_EQ(hook.header("Content-Type"), "application/json");
  EXPECT_EQ(hook.header("Authorization"), "Splunk tok");
  EXPECT_EQ(hook.header("X-Trace"), "a:b");
  // The User-Agent is checked only by its prefix.
  EXPECT_THAT(hook.header("User-Agent"), StartsWith("-ZelvoCTI/v1.3 (+"));
  const auto document = nlohmann::json::parse(hook.body);
  // The document's only top-level member is "iocs".
  ASSERT_EQ(document.size(), 1u);
  std::vector<std::string> pushed;
  for (const auto& ioc : document["iocs"]) {
    // Each pushed indicator has exactly five members; only source, type and value are checked by
    // name.
    EXPECT_EQ(ioc.size(), 5u);
    EXPECT_EQ(ioc["source"], "Threat Blog");
    pushed.push_back(ioc["type"].get<std::string>() + " " + ioc["value"].get<std::string>());
  }
  EXPECT_THAT(pushed, Contains("ip 185.220.101.5"));
  EXPECT_THAT(pushed, Not(Contains("ip 185.220.101.6")));
  // Comparing the raw body with dump() of its own parse shows it was sent compact, with members in
  // the sorted order of nlohmann's default object.
  EXPECT_EQ(hook.body, document.dump());  // compact, members in name order
}

// Feed titles, entry titles and authors come from other parties: the two
// files of auto-export write them so that no spreadsheet runs them, cell for
// cell as export and export-iocs do, while the webhook's document and the
// database keep them as stored.
TEST_F(AutoExport, FormulaTitlesAndAuthorsAreWrittenAsExportWritesThem) {
  // The entry title is a spreadsheet formula, while the feed title and the author start with + and
  // @.
  const std::string formula = R"(=HYPERLINK("http://evil.example/x","click"))";
  const UtcTime now = utc_now();
  server.answer("/atom",
                {.body = "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                         "<title>+SUM(1+1) Threat Blog</title><entry><title>" +
                         formula + "</title><author><name>@SUM(1+1)</name></author><id>" +
                         url("blog", "/fresh") + "</id><link href=\"" + url("blog", "/fresh") +
                         "\"/><published>" + format_rfc3339(now - std::chrono::hours(2)) +
                         "</published></entry></feed>",
                 .content_type = "application/atom+xml"});
  const auto run = box.run({"auto-export", "--webhook-url", server.url("/hook")});
  ASSERT_EQ(run.status, 0) << run.err;
  // export and export-iocs read the same database, so their files can be compared cell for cell
  // with auto-export's.
  ASSERT_EQ(box.run({"export", "--out", "export.csv"}).status, 0);
  ASSERT_EQ(box.run({"export-iocs", "--out", "export_iocs.csv"}).status, 0);

  // Expected cells start with an apostrophe before the formula sign. The title also holds quotes
  // and commas, so it is quoted with its inner quotes doubled.
  const std::string source = "'+SUM(1+1) Threat Blog";
  const std::string title = R"x("'=HYPERLINK(""http://evil.example/x"",""click"")")x";
  struct Cells {
    const char* auto_file;
    const char* export_file;
    std::string cells;
  };
  // No --days was given, so the files carry the _14d suffix.
  const std::vector<Cells> cases = {
      {"articles_14d.csv", "export.csv", "," + source + "," + title + ",'@SUM(1+1),"},
      {"iocs_14d.csv", "export_iocs.csv", "\nip,185.220.101.5," + source + "," + title + ","},
  };
  for (const Cells& c : cases) {
    EXPECT_THAT(box.read_file(c.auto_file), HasSubstr(c.cells)) << c.auto_file;
    EXPECT_THAT(box.read_file(c.export_file), HasSubstr(c.cells)) << c.export_file;
    // The raw formula never appears right after a comma, which would make it a cell without the
    // apostrophe.
    EXPECT_THAT(box.read_file(c.auto_file), Not(HasSubstr("," + formula))) << c.auto_file;
  }

  const auto hooks = server.requests_to("/hook");
  ASSERT_EQ(hooks.size(), 1u);
  const auto document = nlohmann::json::parse(hooks[0].body);
  ASSERT_FALSE(document["iocs"].empty());
  // The webhook and the database keep the original text without the apostrophe.
  EXPECT_EQ(document["iocs"][0]["title"], formula);
  EXPECT_EQ(document["iocs"][0]["source"], "+SUM(1+1) Threat Blog");
  auto conn = db::Connection::open(box.work_dir() / "ti.db");
  EXPECT_EQ(testing::query_texts(conn, "SELECT title || '|' || author FROM items"),
            std::vector<std::string>{formula + "|@SUM(1+1)"});
}

// With no --webhook-url, even ": ignored" passes, which fails when a URL is given. The files go to
// "./" by default.
TEST_F(AutoExport, WithoutWebhookUrlNothingIsPostedAndHeadersAreIgnored) {
  const auto run = box.run({"auto-export", "--webhook-header", ": ignored"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("[+] Wrote ./articles_14d.csv\n[+] Wrote ./iocs_14d.csv\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Webhook")));
  EXPECT_TRUE(server.requests_to("/hook").empty());
  EXPECT_TRUE(box.has_file("articles_14d.csv"));
  EXPECT_TRUE(box.has_file("iocs_14d.csv"));
}

// A non-2xx reply gives exit status 1 after both files are written. The error quotes the status
// code, reason phrase and response body.
TEST_F(AutoExport, AFailedPushEndsTheRunWithStatusAndBody) {
  server.answer("/hook", {.status = 500, .body = "collector down"});
  const auto run = box.run({"auto-export", "--webhook-url", server.url("/hook")});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("[+] Wrote ./iocs_14d.csv\n"));
  EXPECT_THAT(run.err,
              HasSubstr("Error: webhook POST failed: 500 Internal Server Error collector down"));
  // Exactly one request reaches the hook, so the failed push is not retried.
  EXPECT_EQ(server.requests_to("/hook").size(), 1u);
}

// A 307 is reported as a failure instead of being followed, so the header never reaches the
// Location host.
TEST_F(AutoExport, ARedirectingWebhookIsNotFollowed) {
  server.answer("/hook", {.status = 307, .headers = {{"Location", url("other", "/collect")}}});
  const auto run = box.run(
      {"auto-export", "--webhook-url", server.url("/hook"), "--webhook-header", "X-Token: secret"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("webhook POST failed: 307 Temporary Redirect"));
  EXPECT_TRUE(server.requests_to("/collect").empty());
}

// The error names the option by its 1-based position and leaves out its value. No request is made
// and no item is stored.
TEST_F(AutoExport, AHeaderWithoutANameFailsBeforeAnyRequest) {
  const auto run = box.run(
      {"auto-export", "--webhook-url", server.url("/hook"), "--webhook-header", ": secret"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: "));
  EXPECT_THAT(run.err, HasSubstr("--webhook-header number 1 has no header name before ':'"));
  EXPECT_THAT(run.err, Not(HasSubstr("secret")));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM items"), 0);
}

// Headers that carry secrets can stay out of the process list; one given as
// an argument still works and draws one warning.
TEST_F(AutoExport, WebhookHeadersFromTheEnvironmentAndOneWarningForArguments) {
  constexpr std::string_view kWarning =
      "[auto-export] warning: a --webhook-header value was given on the command line; the "
      "environment variable ZELVO_WEBHOOK_HEADERS is the safer place for it";
  // The value mixes a CRLF ending, a blank line and an LF ending, and both headers still arrive.
  box.set_env("ZELVO_WEBHOOK_HEADERS", "Authorization: Splunk env-token\r\n\nX-Env: 1\n");
  const auto quiet = box.run({"auto-export", "--webhook-url", server.url("/hook")});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_THAT(quiet.err, Not(HasSubstr("warning")));
  // The environment's header value is never echoed to either stream.
  EXPECT_THAT(quiet.err + quiet.out, Not(HasSubstr("env-token")));

  // Two argument headers draw one warning line in total.
  const auto loud = box.run({"auto-export", "--webhook-url", server.url("/hook"),
                             "--webhook-header", "X-Arg: 2", "--webhook-header", "X-Arg: 3"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  const auto lines = loud.err_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kWarning)), 1) << loud.err;
  const auto hooks = server.requests_to("/hook");
  ASSERT_EQ(hooks.size(), 2u);
  for (const auto& hook : hooks) {
    EXPECT_EQ(hook.header("Authorization"), "Splunk env-token");
    EXPECT_EQ(hook.header("X-Env"), "1");
  }
  // Headers from the environment are sent in both runs; argument headers are added to them only in
  // the second run.
  EXPECT_FALSE(hooks[0].has_header("X-Arg"));
  EXPECT_EQ(hooks[1].header("X-Arg"), "2");
  // Both X-Arg values are sent as repeated headers, and header() returns the first one, "2".
  EXPECT_EQ(hooks[1].headers.count("X-Arg"), 2u);

  // The second line has no name, and the error counts lines from 1.
  box.set_env("ZELVO_WEBHOOK_HEADERS", "X-Ok: 1\n: env-secret\n");
  const auto bad = box.run({"auto-export", "--webhook-url", server.url("/hook")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.err,
              HasSubstr("ZELVO_WEBHOOK_HEADERS line number 2 has no header name before ':'"));
  EXPECT_THAT(bad.err, Not(HasSubstr("env-secret")));
  // Still two requests, so the failing run posted nothing.
  EXPECT_EQ(server.requests_to("/hook").size(), 2u);
}

// The output folder is checked before anything is fetched: a folder that is
// missing, or cannot be written, ends the run at once and is named.
TEST_F(AutoExport, AnUnwritableOutputFolderFailsBeforeAnyFetch) {
  // "missing" does not exist in the sandbox.
  const auto run = box.run({"auto-export", "--out-dir", "missing", "--days", "7"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("Error: cannot write to the output folder missing"));
  EXPECT_THAT(run.out, Not(HasSubstr("[+] Wrote")));
  EXPECT_TRUE(server.requests().empty());
  // Skipped as root, since root writes into folders whatever their permission bits.
  if (::geteuid() != 0) {
    std::filesystem::create_directory(box.work_dir() / "locked");
    // Owner read and execute without write: the folder can be entered and listed but not written
    // to.
    std::filesystem::permissions(box.work_dir() / "locked", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
    const auto locked = box.run({"auto-export", "--out-dir", "locked"});
    EXPECT_EQ(locked.status, 1);
    EXPECT_THAT(locked.err, HasSubstr("Error: cannot write to the output folder locked"));
    EXPECT_TRUE(server.requests().empty());
    // The write check leaves nothing behind in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(box.work_dir() / "locked"));
  }
}

// A negative --days exits with status 2, apart from the status 1 of the failures above.
TEST_F(AutoExport, ANegativeDayCountIsAUsageError) {
  const auto run = box.run({"auto-export", "--days", "-5"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr("--days"));
  EXPECT_TRUE(server.requests().empty());
}

// The handler reads ZELVO_WEBHOOK_HEADERS through the lookup it is handed:
// an unusable line there ends the run before anything is fetched or written.
TEST(AutoExportHandler, ReadsWebhookHeadersThroughTheGivenLookup) {
  // This test calls the handler directly with a database in a temporary folder, without the built
  // program.
  testing::TempFolder folder;
  auto conn = db::Connection::open(folder.path() / "ti.db");
  const cli::AutoExport command{.out_dir = (folder.path() / "out").string(),
                                .webhook_url = "http://127.0.0.1:9/hook"};
  // The lookup stands in for the process environment: it answers only the header variable and
  // reports every other name as unset.
  const EnvLookup lookup = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "ZELVO_WEBHOOK_HEADERS") return ": lookup-secret\n";
    return std::nullopt;
  };
  std::ostringstream printed;
  LineWriter out(printed);
  try {
    // One LineWriter is passed for both output streams, so anything printed lands in printed.
    cli::run_auto_export(command, (folder.path() / "ti.db").string(), conn, utc_now(), lookup, out,
                         out);
    FAIL() << "the lookup's header line was not read";
  } catch (const std::exception& error) {
    EXPECT_THAT(render_error(error),
                HasSubstr("ZELVO_WEBHOOK_HEADERS line number 1 has no header name before ':'"));
  }
  // Nothing was printed and the output folder was not created, so the header line was read before
  // either happened.
  EXPECT_EQ(printed.str(), "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "out"));
}

}  // namespace
}  // namespace zelvo
