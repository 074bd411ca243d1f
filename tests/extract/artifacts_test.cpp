/*
 * Tests adding artifacts to an item found by its URL, listing them, and exporting them as NDJSON
 * lines. The Artifacts fixture gives each test a fresh item database with one item at kUrl and
 * reads artifact columns back in insertion order. ArtifactExport adds a fixed clock and dated
 * items that each carry one snort artifact, and it tells exported lines apart by the item URL
 * inside each artifact's content.
 */
#include "extract/artifacts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <system_error>

#include "extract/artifact_export.hpp"
#include "extract/item_database.hpp"
#include "support/captured_lines.hpp"
#include "support/db_queries.hpp"
#include "support/error_capture.hpp"
#include "support/sandbox.hpp"

namespace zelvo::extract {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kUrl = "https://blog.test/post";

class Artifacts : public ::testing::Test {
 protected:
  // `column` is spliced into the SQL text, so a caller can pass an expression such as a
  // concatenation; ordering by id gives insertion order.
  std::vector<std::string> stored(const std::string& column) {
    return zelvo::testing::query_texts(database.conn,
                                       "SELECT " + column + " FROM artifacts ORDER BY id");
  }

  testing::ItemDatabase database;
  // Declared after database, so the item row exists before any test body runs; add_artifact
  // reaches it through kUrl, not through this id.
  std::int64_t item = database.add_item({.item_url = kUrl});
};

// The first call has both a file and content and stores the file's text. The second repeats the
// kind and file under another name and adds no row. The third has an empty name, which falls back
// to the kind, and keeps the spaces around its content.
TEST_F(Artifacts, AddStoresTheFileOverTheContentAndIgnoresARepeat) {
  const auto file = database.folder.write("rule.yar", "rule x { condition: true }\n");
  add_artifact(database.conn, kUrl, "yara", "from file", file, std::string("ignored"));
  add_artifact(database.conn, kUrl, "yara", "again", file, std::nullopt);
  add_artifact(database.conn, kUrl, "kql", "", std::nullopt, std::string("  SecurityEvent  "));
  EXPECT_THAT(
      stored("kind || '|' || name || '|' || content"),
      ElementsAre("yara|from file|rule x { condition: true }\n", "kql|kql|  SecurityEvent  "));
}

// Whitespace-only content and absent content give the same message. A file that is missing or not
// UTF-8 fails even when content is also given, and no call leaves a row behind.
TEST_F(Artifacts, AddRefusesBadInputAndWritesNothing) {
  using zelvo::testing::chain_of_error;
  using zelvo::testing::message_of_error;
  const std::string empty = "artifact content is empty; provide --file or --content";
  const auto missing = database.folder / "missing.yar";
  const auto latin1 = database.folder.write("latin1.yar", "caf\xe9");

  // The item is looked up before the file is read.
  EXPECT_THROW(add_artifact(database.conn, "https://blog.test/none", "yara", "n", missing, {}),
               db::NoRowError);
  EXPECT_EQ(message_of_error([&] { add_artifact(database.conn, kUrl, "y", "n", {}, " \n\t"); }),
            empty);
  EXPECT_EQ(message_of_error([&] { add_artifact(database.conn, kUrl, "y", "n", {}, {}); }), empty);
  EXPECT_EQ(chain_of_error([&] { add_artifact(database.conn, kUrl, "y", "n", missing, "x"); })[0],
            "reading file " + missing.string());
  EXPECT_EQ(chain_of_error([&] { add_artifact(database.conn, kUrl, "y", "n", latin1, {}); })[0],
            "reading file " + latin1.string());
  EXPECT_THAT(stored("id"), IsEmpty());
}

// Sizes count bytes, so nine letters plus one two-byte UTF-8 character give 11. Rows sort by kind
// and then name, so a comes before b although b was added first. An unknown URL prints only the
// heading instead of throwing as add_artifact does.
TEST_F(Artifacts, ListShowsSizesInBytesOrderedByKindAndName) {
  add_artifact(database.conn, kUrl, "yara", "b", std::nullopt, std::string("abcdefghij"));
  add_artifact(database.conn, kUrl, "yara", "a", std::nullopt, std::string("abcdefghi\u00e9"));
  add_artifact(database.conn, kUrl, "sigma", "z", std::nullopt, std::string("x"));
  test::CapturedLines out;
  list_artifacts(database.conn, kUrl, out);
  EXPECT_EQ(out.str(),
            "Artifacts for https://blog.test/post\n"
            " - sigma: z (1 bytes)\n"
            " - yara: a (11 bytes)\n"
            " - yara: b (10 bytes)\n");
  test::CapturedLines none;
  list_artifacts(database.conn, "https://blog.test/none", none);
  EXPECT_EQ(none.str(), "Artifacts for https://blog.test/none\n");
}

TEST(ArtifactExportLine, SevenSortedStringMembersOnOneLine) {
  EXPECT_EQ(artifact_export_line({.content = "rule \"q\" \\ {\n}\t\x01",
                                  .item_url = "https://x.test/",
                                  .kind = "yara",
                                  .name = "caf\u00e9 \u2603",
                                  .published_at = "",
                                  .source = "src",
                                  .title = "bad \xff byte"}),
            "{\"content\":\"rule \\\"q\\\" \\\\ {\\n}\\t\\u0001\",\"item_url\":\"https://x.test/\","
            "\"kind\":\"yara\",\"name\":\"caf\u00e9 \u2603\",\"published_at\":\"\","
            "\"source\":\"src\",\"title\":\"bad \ufffd byte\"}\n");
}

class ArtifactExport : public Artifacts {
 protected:
  // 2024-06-15 12:00:00 UTC
  const UtcTime now{std::chrono::seconds(1718452800)};

  // Adds an item plus a snort artifact with an empty name whose content is 'rule of ' followed by
  // the URL; passing nullopt for `junk` stores a NULL is_junk.
  void add_dated(const std::string& url, std::optional<std::string> published,
                 std::optional<std::string> first_seen, std::optional<std::int64_t> junk = 0) {
    database.add_item({.item_url = url,
                       .title = "T " + url,
                       .published_at = std::move(published),
                       .first_seen_at = std::move(first_seen),
                       .is_junk = junk});
    add_artifact(database.conn, url, "snort", "", std::nullopt, "rule of " + url);
  }

  // Every call rewrites the same file. The 8 skips the length of 'rule of ', and the two
  // characters after it are the two-character test URL.
  std::vector<std::string> exported_contents(const ArtifactExportQuery& query) {
    const auto out = database.folder / "out.ndjson";
    export_artifacts_ndjson(database.conn, query, out, now);
    std::vector<std::string> contents;
    std::istringstream lines(test::read_text_file(out));
    for (std::string line; std::getline(lines, line);) {
      contents.push_back(line.substr(line.find("rule of ") + 8, 2));
    }
    return contents;
  }
};

// Order is newest first by published_at, and first_seen_at is used only when published_at is
// absent, so u3's May publication puts it below u1 despite its recent first sighting. Items marked
// junk, or with a NULL is_junk, are left out unless include_junk is set. A negative day count acts
// as no window, while a two-day window drops u3 and both undated items.
TEST_F(ArtifactExport, WindowJunkOrderAndLimit) {
  add_dated("u1", "2024-06-14T10:00:00+00:00", std::nullopt);
  add_dated("u2", std::nullopt, "2024-06-15T08:00:00+00:00");
  add_dated("u3", "2024-05-01T00:00:00+00:00", "2024-06-15T09:00:00+00:00");
  add_dated("u4", "not a date", std::nullopt);
  add_dated("u5", std::nullopt, std::nullopt);
  add_dated("u6", "2024-06-15T11:00:00+00:00", std::nullopt, 1);
  add_dated("u7", "2024-06-15T11:30:00+00:00", std::nullopt, std::nullopt);
  add_artifact(database.conn, "u1", "yara", "", std::nullopt, "rule of other kind");

  // Undated items (no time, or one the date function cannot read) come last.
  const auto undated = AnyOf("u4", "u5");
  EXPECT_THAT(exported_contents({.kind = "snort"}),
              ElementsAre("u2", "u1", "u3", undated, undated));
  EXPECT_THAT(exported_contents({.kind = "snort", .days = -3}),
              ElementsAre("u2", "u1", "u3", undated, undated));
  EXPECT_THAT(exported_contents({.kind = "snort", .days = 2}), ElementsAre("u2", "u1"));
  EXPECT_THAT(exported_contents({.kind = "snort", .days = 2, .include_junk = true}),
              ElementsAre("u7", "u6", "u2", "u1"));
  EXPECT_THAT(exported_contents({.kind = "snort", .limit = 2}), ElementsAre("u2", "u1"));
  EXPECT_THAT(exported_contents({.kind = "snort", .limit = UINT64_MAX}).size(), 5u);
  EXPECT_THAT(exported_contents({.kind = "snort", .limit = 0}), IsEmpty());
  EXPECT_THAT(exported_contents({.kind = "kql"}), IsEmpty());
}

// The older, longer file is truncated rather than overwritten in place, and the empty artifact
// name is exported as the kind. A path inside a missing folder raises std::system_error instead of
// creating the folder.
TEST_F(ArtifactExport, WritesWholeLinesAndReportsAnUncreatableFile) {
  add_dated("u1", "2024-06-14T10:00:00+00:00", std::nullopt);
  const auto out = database.folder / "out.ndjson";
  database.folder.write("out.ndjson", "old content that is longer than the export\n");
  export_artifacts_ndjson(database.conn, {.kind = "snort"}, out, now);
  EXPECT_EQ(test::read_text_file(out),
            "{\"content\":\"rule of u1\",\"item_url\":\"u1\",\"kind\":\"snort\",\"name\":\"snort\","
            "\"published_at\":\"2024-06-14T10:00:00+00:00\",\"source\":\"test-source\","
            "\"title\":\"T u1\"}\n");
  EXPECT_THROW(export_artifacts_ndjson(database.conn, {.kind = "snort"},
                                       database.folder / "no-such-folder" / "out.ndjson", now),
               std::system_error);
}

}  // namespace
}  // namespace zelvo::extract
