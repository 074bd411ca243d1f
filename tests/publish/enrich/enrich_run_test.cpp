// The enrichment run: candidate selection, the merge of the sources' answers,
// the rows written, the pacing, the failure lines and the key gate.

#include "publish/enrich/enrich_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "common/db/schema.hpp"
#include "publish/enrich/enrich_test_fixture.hpp"
#include "support/captured_lines.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/process.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::publish {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A source that answers from a table by value and records what it was asked.
class ScriptedProvider : public EnrichProvider {
 public:
  // answers maps an indicator value to the outcome it returns; name is what name() reports, which
  // the failure lines show.
  explicit ScriptedProvider(std::map<std::string, LookupOutcome> answers,
                            std::string name = "scripted")
      : answers_(std::move(answers)), name_(std::move(name)) {}

  std::string_view name() const override { return name_; }

  // Records the type and value under the lock, then runs before_answer outside it, so a hook that
  // blocks, like meet, does not hold mutex_. A value missing from answers is answered with
  // EnrichError::skipped().
  LookupOutcome lookup(std::string_view value, std::string_view ioc_type) const override {
    {
      const std::lock_guard lock(mutex_);
      asked_.push_back(std::string(ioc_type) + " " + std::string(value));
    }
    if (before_answer) before_answer();
    const auto found = answers_.find(std::string(value));
    return found == answers_.end() ? LookupOutcome(EnrichError::skipped()) : found->second;
  }

  // Returns a copy taken under the lock, in the order the lookups were recorded.
  std::vector<std::string> asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }

  // A hook run inside every lookup, after recording and before answering. Tests use it to move the
  // clock, write to the database or wait for another lookup.
  std::function<void()> before_answer;

 private:
  std::map<std::string, LookupOutcome> answers_;
  std::string name_;
  // Mutable so that the const lookup can record what it was asked.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> asked_;
};

// A result holding only the VirusTotal-side fields.
EnrichResult vt(std::optional<std::int32_t> score, std::optional<std::int32_t> hits,
                std::optional<std::string> first_seen = std::nullopt) {
  EnrichResult result;
  result.vt_score = score;
  result.vt_hits = hits;
  result.first_seen = std::move(first_seen);
  return result;
}

// A result holding only the URLhaus-side fields; tags left as nullopt differ from an empty list.
EnrichResult urlhaus(std::optional<std::string> first_seen,
                     std::optional<std::vector<std::string>> tags = std::nullopt,
                     std::optional<std::string> status = std::nullopt) {
  EnrichResult result;
  result.urlhaus_first_seen = std::move(first_seen);
  result.tags = std::move(tags);
  result.urlhaus_status = std::move(status);
  return result;
}

EnrichError failed(EnrichErrorKind kind, std::string text) { return {kind, std::move(text)}; }

class EnrichRunTest : public ::testing::Test {
 protected:
  // Items 1 and 2 are live and item 3 is marked junk, so indicators attached to item 3 are
  // expected to be left out.
  EnrichRunTest() : conn_(db::Connection::open(folder_ / "ti.db")) {
    db::ensure_schema(conn_);
    conn_.exec(
        "INSERT INTO items(id, source, source_url, item_url, is_junk) VALUES "
        "(1, 'Blog', 'https://blog.example/feed', 'https://blog.example/1', 0), "
        "(2, 'Blog', 'https://blog.example/feed', 'https://blog.example/2', 0), "
        "(3, 'Junk', 'https://junk.example/feed', 'https://junk.example/1', 1);");
  }

  void add_ioc(int item, const std::string& type, const std::string& value) {
    conn_.prepare("INSERT INTO iocs(item_id, type, value) VALUES (?1, ?2, ?3)")
        .bind_all(item, type, value)
        .run();
  }

  // quote() renders NULL bare and text in single quotes, so the rows tell NULL from an empty
  // string; ordering by id gives the order the rows were written.
  std::vector<std::string> rows() {
    return testing::query_texts(
        conn_,
        "SELECT ioc || ' ' || ioc_type || ' ' || quote(vt_score) || ' ' || quote(vt_hits) || ' ' "
        "|| quote(first_seen) || ' ' || quote(urlhaus_hit) || ' ' || quote(urlhaus_tags) FROM "
        "ioc_enrichment ORDER BY id");
  }

  // Runs the candidates through a VirusTotal-like and a URLhaus-like source.
  EnrichTally run(std::map<std::string, LookupOutcome> first,
                  std::map<std::string, LookupOutcome> second) {
    // Fresh providers are made on each call, so asked() covers only the latest run.
    vt_ = std::make_shared<ScriptedProvider>(std::move(first), "VirusTotal");
    urlhaus_ = std::make_shared<ScriptedProvider>(std::move(second), "URLhaus");
    return run_providers({vt_, urlhaus_});
  }

  EnrichTally run_providers(const ProviderList& providers) {
    // Uses the fixture's pacing, failure reporter and progress capture.
    return enrich_candidates(conn_, providers, pacing(), failures_, progress_);
  }

  // Pauses are recorded and move the run's clock on; nothing waits.
  EnrichPacing pacing() {
    // The pause advances now_ rather than sleeping, so the run's clock moves by exactly the
    // recorded waits.
    return {.pause =
                [this](milliseconds wait) {
                  pauses_.push_back(wait);
                  now_ += wait;
                },
            .pace = ENRICH_PACE,
            .clock = [this] { return now_; }};
  }

  // The pauses after each indicator, each summed from its slices.
  std::vector<milliseconds> pauses_per_indicator() const {
    // A pause may come in slices. These are summed until they reach ENRICH_PACE and then closed
    // off, so slices of 5, 5, 5 and 1 s count as one 16 s entry. A trailing sum below the pace is
    // dropped.
    std::vector<milliseconds> sums;
    milliseconds sum{0};
    for (const auto wait : pauses_) {
      sum += wait;
      if (sum >= ENRICH_PACE) sums.push_back(std::exchange(sum, milliseconds{0}));
    }
    return sums;
  }

  std::vector<std::string> failure_lines() const { return test::split_lines(failure_text_.str()); }

  testing::TempFolder folder_;
  db::Connection conn_;
  std::shared_ptr<ScriptedProvider> vt_;
  std::shared_ptr<ScriptedProvider> urlhaus_;
  std::vector<milliseconds> pauses_;
  // Starts at the steady clock's epoch; only differences from it matter.
  std::chrono::steady_clock::time_point now_{};
  std::ostringstream failure_text_;
  SkipReporter failures_{failure_text_};
  test::CapturedLines progress_;
};

// Kept are url, sha1, ip, md5 and sha256 pairs with no enrichment row, from non-junk items, newest
// first. domain, email and cve are not kinds that get looked up. The junk item's hash and the md5
// already in ioc_enrichment are skipped. One value under two types gives two candidates.
TEST_F(EnrichRunTest, CandidatesAreUnenrichedIndicatorsOfFiveTypesFromLiveItems) {
  add_ioc(1, "ip", "203.0.113.1");
  add_ioc(2, "ip", "203.0.113.1");  // the same pair again: one candidate
  add_ioc(1, "domain", "evil.example");
  add_ioc(1, "email", "a@evil.example");
  add_ioc(1, "cve", "CVE-2024-0001");
  add_ioc(3, "sha256", "junk-item-hash");
  add_ioc(1, "md5", "enriched-md5");
  add_ioc(1, "sha1", "s1");
  add_ioc(1, "url", "https://evil.example/x");
  add_ioc(2, "md5", "same-value");
  add_ioc(2, "sha256", "same-value");
  conn_.exec(
      "INSERT INTO ioc_enrichment(ioc, ioc_type, vt_hits) VALUES ('enriched-md5', 'md5', 1)");
  const auto candidates = select_enrichment_candidates(conn_);
  EXPECT_THAT(
      candidates,
      ElementsAre(EnrichCandidate{"same-value", "sha256"}, EnrichCandidate{"same-value", "md5"},
                  EnrichCandidate{"https://evil.example/x", "url"}, EnrichCandidate{"s1", "sha1"},
                  EnrichCandidate{"203.0.113.1", "ip"}));
}

TEST_F(EnrichRunTest, AtMostSeventyNewestCandidates) {
  // Values 0 to 74 are inserted in turn; the 70 newest, 74 down to 5, are kept and 0 to 4 are
  // dropped.
  for (int n = 0; n < 75; ++n) add_ioc(1, "ip", "198.51.100." + std::to_string(n));
  const auto candidates = select_enrichment_candidates(conn_);
  ASSERT_EQ(candidates.size(), 70u);
  EXPECT_EQ(candidates.front().value, "198.51.100.74");
  EXPECT_EQ(candidates.back().value, "198.51.100.5");
}

TEST_F(EnrichRunTest, AnswersAreMergedIntoOneRowPerIndicator) {
  add_ioc(1, "ip", "vt-only");
  add_ioc(1, "ip", "both");
  add_ioc(1, "url", "urlhaus-date");
  add_ioc(1, "url", "empty-tags");
  add_ioc(1, "sha1", "prefix");
  // Rows come out in write order, newest indicator first. vt-only: URLhaus's empty result adds
  // nothing. both: the earlier-sorting first_seen text is kept. prefix: '2024-03-01' is a prefix
  // of URLhaus's date and is kept. urlhaus-date gets its date and a hit only. empty-tags gets ''
  // for its empty list and no hit.
  run({{"vt-only", vt(20, 4, "2024-03-01T10:00:00+00:00")},
       {"both", vt(100, 25, "2024-03-01T10:00:00+00:00")},
       {"prefix", vt(0, 0, "2024-03-01")}},
      {{"vt-only", EnrichResult{}},
       {"both", urlhaus("2024-03-01 10:00:00", std::vector<std::string>{"elf", "mozi"})},
       {"urlhaus-date", urlhaus("2023-12-31 23:59:59 UTC", std::nullopt, "online")},
       {"empty-tags", urlhaus(std::nullopt, std::vector<std::string>{})},
       {"prefix", urlhaus("2024-03-01 00:00:00")}});
  EXPECT_THAT(
      rows(),
      ElementsAre("prefix sha1 0 0 '2024-03-01' 1 NULL", "empty-tags url NULL NULL NULL NULL ''",
                  "urlhaus-date url NULL NULL '2023-12-31 23:59:59 UTC' 1 NULL",
                  // a blank sorts before "T": URLhaus' text of the same instant wins
                  "both ip 100 25 '2024-03-01 10:00:00' 1 'elf,mozi'",
                  "vt-only ip 20 4 '2024-03-01T10:00:00+00:00' NULL NULL"));
  EXPECT_THAT(failure_lines(), IsEmpty());
}

TEST_F(EnrichRunTest, UrlhausHitWithoutDateOrVirusTotalDataIsStillStored) {
  add_ioc(1, "url", "https://evil.example/a");
  add_ioc(1, "url", "https://evil.example/b");
  // a gets a VT error but URLhaus tags and a status, so it is stored with hit 1. b gets an empty
  // URLhaus result and nothing from VT, so it has no row.
  run({{"https://evil.example/a", failed(EnrichErrorKind::Http, "VT 500 Internal Server Error")}},
      {{"https://evil.example/a",
        urlhaus(std::nullopt, std::vector<std::string>{"exe"}, "offline")},
       {"https://evil.example/b", EnrichResult{}}});
  EXPECT_THAT(rows(), ElementsAre("https://evil.example/a url NULL NULL NULL 1 'exe'"));
  // Nothing usable about the other one: it is asked about again next time.
  run({}, {});
  // Only b, which has no row, is a candidate again; a is not.
  EXPECT_THAT(vt_->asked(), ElementsAre("url https://evil.example/b"));
}

TEST_F(EnrichRunTest, MergeTakesEachFieldFromItsSource) {
  EnrichResult later = vt(90, 18, "2020-01-01T00:00:00+00:00");
  later.urlhaus_reference = "ref-2";
  EnrichResult first = urlhaus("1999", std::vector<std::string>{"a"}, "online");
  first.vt_score = 5;
  // Sources are passed in order. vt_score 5 comes from index 0, and vt_hits stays empty even
  // though index 1 has 18.
  const auto merged = merge_outcomes({first, later});
  EXPECT_EQ(merged.vt_score, 5);
  EXPECT_EQ(merged.vt_hits, std::nullopt);
  EXPECT_EQ(merged.first_seen, std::nullopt);  // index 0 gave no first_seen
  // A later source without urlhaus_first_seen lends its first_seen.
  EXPECT_EQ(merged.urlhaus_first_seen, "2020-01-01T00:00:00+00:00");
  EXPECT_EQ(merged.urlhaus_status, "online");
  EXPECT_EQ(merged.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(merged.urlhaus_reference, "ref-2");

  // An error and a skip merge into a default result.
  EXPECT_EQ(merge_outcomes({failed(EnrichErrorKind::Json, "x"), EnrichError::skipped()}),
            EnrichResult{});

  // keep_earliest_first_seen keeps the smaller text. '2024-01-01' beats '2024-01-02' from either
  // side, and '2024' beats '2024-01' because a prefix sorts first; equal values stay.
  for (const auto& [first_seen, urlhaus_first_seen, kept] :
       {std::tuple{"2024-01-02", "2024-01-01", "2024-01-01"},
        {"2024-01-01", "2024-01-02", "2024-01-01"},
        {"2024", "2024-01", "2024"},
        {"2024-01", "2024", "2024"},
        {"same", "same", "same"}}) {
    EnrichResult record;
    record.first_seen = first_seen;
    record.urlhaus_first_seen = urlhaus_first_seen;
    keep_earliest_first_seen(record);
    EXPECT_EQ(record.first_seen, kept) << first_seen << " / " << urlhaus_first_seen;
  }
  // An empty result yields no row, so an indicator with only empty answers is not stored.
  EXPECT_EQ(enrichment_row(EnrichResult{}), std::nullopt);
}

TEST_F(EnrichRunTest, FailuresAreReportedByProviderIndexAndSkipsAreSilent) {
  add_ioc(1, "ip", "203.0.113.7");
  run({{"203.0.113.7", failed(EnrichErrorKind::Http, "VT 401 Unauthorized http://vt/x")}},
      {{"203.0.113.7",
        failed(EnrichErrorKind::BadStatus, "401 Unauthorized (check URLHAUS_AUTH_KEY)")}});
  // Each line names the indicator's type and value, the source's index and name, and the text from
  // format_enrich_error; the URL inside the error text is printed as given.
  EXPECT_THAT(failure_lines(),
              ElementsAre("Enrich failed for (ip 203.0.113.7), src#0 (VirusTotal): http error: "
                          "VT 401 Unauthorized http://vt/x",
                          "Enrich failed for (ip 203.0.113.7), src#1 (URLhaus): bad http status: "
                          "401 Unauthorized (check URLHAUS_AUTH_KEY)"));
  EXPECT_THAT(rows(), IsEmpty());
  // Both failures count under 'lookup failed', and no row is written.
  EXPECT_EQ(failures_.count("lookup failed"), 2u);
}

TEST_F(EnrichRunTest, PausesAfterEveryIndicatorAndNeverAsksTwice) {
  add_ioc(1, "ip", "203.0.113.1");
  add_ioc(1, "ip", "203.0.113.2");
  add_ioc(1, "ip", "203.0.113.3");
  // Only .1 and .3 have answers, yet all three indicators get a full pace, the last one included.
  // Lookups go newest first, to both sources for each indicator.
  run({{"203.0.113.1", vt(5, 1)}, {"203.0.113.3", vt(10, 2)}}, {});
  EXPECT_THAT(pauses_per_indicator(), ElementsAre(ENRICH_PACE, ENRICH_PACE, ENRICH_PACE));
  EXPECT_EQ(ENRICH_PACE, std::chrono::seconds(16));
  EXPECT_THAT(vt_->asked(), ElementsAre("ip 203.0.113.3", "ip 203.0.113.2", "ip 203.0.113.1"));
  EXPECT_THAT(urlhaus_->asked(), ElementsAre("ip 203.0.113.3", "ip 203.0.113.2", "ip 203.0.113.1"));

  pauses_.clear();
  // .2 got only skips and has no row, so the next run asks about it again, and only about it.
  run({}, {});
  EXPECT_THAT(vt_->asked(), ElementsAre("ip 203.0.113.2"));
  EXPECT_THAT(pauses_per_indicator(), ElementsAre(ENRICH_PACE));
}

// A progress line after every indicator, and during the 16-second pause one
// whenever 5 seconds have passed on the run's clock since the last; the
// counts are the run's tally.
TEST_F(EnrichRunTest, ProgressIsReportedAfterEachIndicatorAndEveryFewSecondsOfAPause) {
  add_ioc(1, "ip", "203.0.113.1");
  add_ioc(1, "ip", "203.0.113.2");
  const auto tally =
      run({{"203.0.113.2", vt(5, 1)}, {"203.0.113.1", failed(EnrichErrorKind::Http, "timed out")}},
          {{"203.0.113.1", failed(EnrichErrorKind::BadStatus, "500")}});
  EXPECT_EQ(tally,
            (EnrichTally{.candidates = 2, .looked_up = 2, .stored = 1, .failed_lookups = 2}));
  const std::string first = "[enrich] looked up 1 of 2 IOCs; stored 1, failed lookups 0";
  const std::string second = "[enrich] looked up 2 of 2 IOCs; stored 1, failed lookups 2";
  EXPECT_THAT(test::split_lines(progress_.str()),
              ElementsAre(first, first + "; waiting 11 s", first + "; waiting 6 s",
                          first + "; waiting 1 s", second, second + "; waiting 11 s",
                          second + "; waiting 6 s", second + "; waiting 1 s"));
  EXPECT_THAT(pauses_per_indicator(), ElementsAre(ENRICH_PACE, ENRICH_PACE));

  // A lookup that takes longer than the interval still gets one line after it.
  progress_.clear();
  // .1 was not stored, so it and this new md5 make two candidates.
  add_ioc(1, "md5", "d41d8cd98f00b204e9800998ecf8427e");
  const auto slow = std::make_shared<ScriptedProvider>(std::map<std::string, LookupOutcome>{});
  // The lookup moves the clock 7 s, past the 5 s interval, yet the first line is still the plain
  // count rather than a waiting line.
  slow->before_answer = [this] { now_ += std::chrono::seconds(7); };
  run_providers({slow});
  EXPECT_EQ(test::split_lines(progress_.str()).front(),
            "[enrich] looked up 1 of 2 IOCs; stored 0, failed lookups 0");
}

TEST_F(EnrichRunTest, BothLookupsOfAnIndicatorAreInFlightTogether) {
  add_ioc(1, "ip", "203.0.113.1");
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  bool overlapped = true;
  // Each lookup counts itself in and waits up to 10 s for the count to reach 2. If the lookups ran
  // one after another, the first would time out and clear overlapped. notify_all wakes the lookup
  // already waiting.
  const auto meet = [&] {
    std::unique_lock lock(mutex);
    ++in_flight;
    changed.notify_all();
    overlapped &= changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_flight == 2; });
  };
  auto first = std::make_shared<ScriptedProvider>(std::map<std::string, LookupOutcome>{});
  auto second = std::make_shared<ScriptedProvider>(std::map<std::string, LookupOutcome>{});
  first->before_answer = meet;
  second->before_answer = meet;
  run_providers({first, second});
  EXPECT_TRUE(overlapped);
}

TEST_F(EnrichRunTest, StoredValuesSurviveAConflictingWrite) {
  add_ioc(1, "ip", "203.0.113.9");
  auto first = std::make_shared<ScriptedProvider>(
      std::map<std::string, LookupOutcome>{{"203.0.113.9", vt(15, 3)}});
  // Another writer stores a row for the pair while the lookups run.
  first->before_answer = [this] {
    // A separate connection, so the row is written by another writer while the run's lookup is in
    // progress.
    auto other = db::Connection::open(folder_ / "ti.db");
    other.exec(
        "INSERT INTO ioc_enrichment(ioc, ioc_type, first_seen, urlhaus_tags, enriched_at) "
        "VALUES ('203.0.113.9', 'ip', '2020-01-01', 'old', '2000-01-01 00:00:00')");
  };
  run_providers({first});
  // VT's score and hits are written, while first_seen and the tags, which the new result lacks,
  // keep the other writer's values; enriched_at is refreshed.
  EXPECT_THAT(rows(), ElementsAre("203.0.113.9 ip 15 3 '2020-01-01' NULL 'old'"));
  EXPECT_THAT(
      testing::query_texts(conn_, "SELECT enriched_at > '2000-01-01 00:00:00' FROM ioc_enrichment"),
      ElementsAre("1"));
}

TEST_F(EnrichRunTest, DatabaseErrorEndsTheRunAndKeepsEarlierRows) {
  add_ioc(1, "ip", "203.0.113.1");
  add_ioc(1, "ip", "203.0.113.2");  // newer: looked up first
  // The trigger refuses only the row for the older indicator, which is looked up second.
  conn_.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON ioc_enrichment WHEN NEW.ioc = '203.0.113.1' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // The db::Error escapes the run, and the row already written for .2 stays.
  EXPECT_THROW(run({{"203.0.113.1", vt(5, 1)}, {"203.0.113.2", vt(5, 1)}}, {}), db::Error);
  EXPECT_THAT(rows(), ElementsAre("203.0.113.2 ip 5 1 NULL NULL NULL"));
}

class EnrichGateTest : public EnrichKeysTest {
 protected:
  // Both source base URLs point at the local server.
  EnrichSettings settings() const { return {server_.url(""), server_.url(""), milliseconds(0)}; }

  void enrich(db::Connection& conn, const EnrichEnvironment& environment) {
    // Pauses do nothing; log lines and failures are written to the same text.
    enrich_iocs(
        conn, environment, settings(), [](milliseconds) {}, out_, log_, failures_);
  }

  test::HttpServer server_;
  test::CapturedLines out_;
  std::ostringstream log_text_;
  LineWriter log_{log_text_};
  SkipReporter failures_{log_text_};
};

TEST_F(EnrichGateTest, WithoutAnyKeyNothingIsTouched) {
  // No schema at all: any query would fail.
  auto conn = db::Connection::open(root_.path() / "empty.db");
  // No variables, blank or empty keys, and a key that is not valid text all count as no key: the
  // message is printed and nothing else happens, not even a query on the schemaless database.
  for (const auto& variables : std::vector<std::map<std::string, std::string>>{
           {}, {{"VT_API_KEY", " \t"}, {"URLHAUS_AUTH_KEY", ""}}, {{"VT_API_KEY", "\xFF"}}}) {
    out_.clear();
    enrich(conn, environment(variables));
    EXPECT_EQ(out_.str(), "No VT or URLHaus API keys configured; skipping IOC enrichment.\n");
  }
  EXPECT_EQ(log_text_.str(), "");
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(EnrichGateTest, KeysOnlyInTheStoreAreUsed) {
  // The keys are only in the key store; the environment given below is empty.
  set_vt_api_key("stored-vt-key", store());
  set_urlhaus_api_key("stored-uh-key", store());
  auto conn = db::Connection::open(root_.path() / "ti.db");
  db::ensure_schema(conn);
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i');"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '203.0.113.4');");
  server_.answer(
      "/api/v3/ip_addresses/203.0.113.4",
      {.body = R"({"data": {"attributes": {"last_analysis_stats": {"malicious": 2}}}})"});
  server_.answer("/v1/host/", {.body = R"({"query_status": "no_results"})"});
  enrich(conn, environment({}));
  // The VT key is sent in the x-apikey header and the URLhaus key in Auth-Key. Two malicious
  // results store a vt_score of 10, and neither key appears in the log.
  EXPECT_EQ(out_.str(), "[enrich] done: looked up 1 of 1 IOCs; stored 1, failed lookups 0\n");
  ASSERT_EQ(server_.requests_to("/api/v3/ip_addresses/203.0.113.4").size(), 1u);
  EXPECT_EQ(server_.requests_to("/api/v3/ip_addresses/203.0.113.4")[0].header("x-apikey"),
            "stored-vt-key");
  ASSERT_EQ(server_.requests_to("/v1/host/").size(), 1u);
  EXPECT_EQ(server_.requests_to("/v1/host/")[0].header("Auth-Key"), "stored-uh-key");
  EXPECT_THAT(testing::query_texts(conn, "SELECT vt_score FROM ioc_enrichment"), ElementsAre("10"));
  EXPECT_THAT(log_text_.str(), ::testing::Not(HasSubstr("stored-")));
}

TEST_F(EnrichGateTest, OneKeyIsEnoughAndTheOtherSourceIsSkipped) {
  auto conn = db::Connection::open(root_.path() / "ti.db");
  db::ensure_schema(conn);
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i');"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'url', 'http://evil.example/p');");
  server_.answer("/v1/url/", {.body = R"({"query_status": "ok", "date_added": "2024-02-02"})"});
  // With only a URLhaus key, VT is skipped: vt_score stays NULL, date_added becomes first_seen and
  // urlhaus_hit is 1.
  enrich(conn, environment({{"URLHAUS_AUTH_KEY", "uh"}}));
  EXPECT_THAT(log_text_.str(), HasSubstr("[urlhaus] url http://evil.example/p -> query_status=ok"));
  EXPECT_THAT(server_.requests_to("/v1/url/"), ::testing::SizeIs(1));
  EXPECT_THAT(
      testing::query_texts(
          conn,
          "SELECT quote(vt_score) || ' ' || first_seen || ' ' || urlhaus_hit FROM ioc_enrichment"),
      ElementsAre("NULL 2024-02-02 1"));
}

// The run closes with its summary; looking up indicators and storing none
// is an error, having none to look up is not.
TEST_F(EnrichGateTest, ARunThatStoredNothingEndsWithItsSummaryAndAnError) {
  auto conn = db::Connection::open(root_.path() / "ti.db");
  db::ensure_schema(conn);
  // With no candidates, the run prints a summary of zeros and raises no error.
  enrich(conn, environment({{"VT_API_KEY", "vt"}}));
  EXPECT_EQ(out_.str(), "[enrich] done: looked up 0 of 0 IOCs; stored 0, failed lookups 0\n");

  out_.clear();
  conn.exec(
      "INSERT INTO items(id, source, source_url, item_url) VALUES (1, 's', 'u', 'i');"
      "INSERT INTO iocs(item_id, type, value) VALUES (1, 'ip', '203.0.113.4'), "
      "(1, 'ip', '203.0.113.5');");
  // Every lookup fails, so the run prints its summary and then throws with the same counts.
  server_.answer("/api/v3/ip_addresses/203.0.113.4", {.status = 500});
  server_.answer("/api/v3/ip_addresses/203.0.113.5", {.status = 500});
  try {
    enrich(conn, environment({{"VT_API_KEY", "vt"}}));
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(
        error.what(),
        "IOC enrichment stored nothing: looked up 2 of 2 IOCs; stored 0, failed lookups 2");
  }
  EXPECT_EQ(out_.str(), "[enrich] done: looked up 2 of 2 IOCs; stored 0, failed lookups 2\n");

  out_.clear();
  // The .4 answer stays 500 while .5 now answers, so one row is stored and the run ends without an
  // error; both are candidates again because neither had a row.
  server_.answer(
      "/api/v3/ip_addresses/203.0.113.5",
      {.body = R"({"data": {"attributes": {"last_analysis_stats": {"malicious": 1}}}})"});
  enrich(conn, environment({{"VT_API_KEY", "vt"}}));
  EXPECT_EQ(out_.str(), "[enrich] done: looked up 2 of 2 IOCs; stored 1, failed lookups 1\n");
}

TEST(EnrichErrors, DisplayTexts) {
  // Each text is the kind's label, ': ' and the message, even when the message is empty; a skip is
  // just 'skipped'.
  EXPECT_EQ(format_enrich_error(EnrichError::skipped()), "skipped");
  EXPECT_EQ(format_enrich_error({EnrichErrorKind::Http, "timed out"}), "http error: timed out");
  EXPECT_EQ(format_enrich_error({EnrichErrorKind::BadStatus, ""}), "bad http status: ");
  EXPECT_EQ(format_enrich_error({EnrichErrorKind::Json, "eof"}), "json decode error: eof");
  EXPECT_EQ(format_enrich_error({EnrichErrorKind::Other, "x"}), "other error: x");
  // A default result has no tags and differs from one with an empty list, which matches empty-tags
  // being stored as ''.
  const EnrichResult fresh;
  EXPECT_FALSE(fresh.tags);
  EXPECT_NE(fresh, EnrichResult{.tags = std::vector<std::string>{}});
}

}  // namespace
}  // namespace zelvo::publish
