// add-artifact, list-artifacts and export-artifacts through the built program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"

namespace zelvo {
namespace {

// The one stored item that every test attaches artifacts to.
constexpr const char* kItemUrl = "https://blog.example/rules";

class ArtifactProgram : public ::testing::Test {
 protected:
  // Each test gets a fresh sandbox holding both config files and a database with the schema and
  // one item. The item's title contains double quotes, so the export's JSON escaping is exercised.
  ArtifactProgram() {
    box.add_config("feeds.yaml", "feeds:\n  - https://a.example/feed\n");
    box.add_config("attack_map.yaml", "- technique_id: T1\n  technique_name: N\n  phrases: [x]\n");
    auto conn = open();
    db::ensure_schema(conn);
    conn.prepare(
            "INSERT INTO items(source, source_url, item_url, title, published_at) "
            "VALUES ('Lab', 'https://blog.example/feed', ?1, 'Rules \"inside\"', "
            "'2024-01-02T03:04:05+00:00')")
        .bind_all(kItemUrl)
        .run();
  }

  // Opens a new connection to the sandbox database on each call.
  db::Connection open() { return db::Connection::open(box.work_dir() / "ti.db"); }
  std::int64_t artifact_rows() {
    auto conn = open();
    return testing::query_int(conn, "SELECT count(*) FROM artifacts");
  }

  test::Sandbox box;
};

TEST_F(ArtifactProgram, AddListAndExport) {
  box.write_file("rule.yar", "rule A { condition: true }\n");
  // Both --file and --content are given here; the listing below shows which one was stored.
  const auto from_file = box.run({"add-artifact", "--item-url", kItemUrl, "--kind", "yara",
                                  "--name", "", "--file", "rule.yar", "--content", "other"});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, "[+] Artifact added: kind=yara, name=''\n");
  const auto from_content = box.run({"add-artifact", "--item-url", kItemUrl, "--kind", "yara",
                                     "--name", "b\u00e9", "--content", "rule B\u00e9"});
  ASSERT_EQ(from_content.status, 0) << from_content.err;

  const auto list = box.run({"list-artifacts", "--item-url", kItemUrl});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out,
            "Artifacts for https://blog.example/rules\n"
            " - yara: b\u00e9 (8 bytes)\n"
            " - yara: yara (27 bytes)\n");

  // With --limit 1, exactly one of the two rows is exported, to artifacts.ndjson when no --out is
  // given.
  const auto exported = box.run({"export-artifacts", "--kind", "yara", "--limit", "1"});
  EXPECT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "[+] Exported yara artifacts to artifacts.ndjson\n");
  // One expected NDJSON line. Keys appear in alphabetical order, the content's newline is escaped
  // as \n and the title's quotes as \".
  const auto line = [](const std::string& content, const std::string& name) {
    return "{\"content\":\"" + content +
           "\",\"item_url\":\"https://blog.example/rules\",\"kind\":\"yara\",\"name\":\"" + name +
           "\",\"published_at\":\"2024-01-02T03:04:05+00:00\",\"source\":\"Lab\","
           "\"title\":\"Rules \\\"inside\\\"\"}\n";
  };
  // Both rules belong to one item, so either may come first.
  EXPECT_THAT(box.read_file("artifacts.ndjson"),
              ::testing::AnyOf(line("rule A { condition: true }\\n", "yara"),
                               line("rule B\u00e9", "b\u00e9")));

  // An export that matches no rows still succeeds and leaves an empty output file.
  const auto empty = box.run({"export-artifacts", "--kind", "sigma", "--out", "s.ndjson"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(box.read_file("s.ndjson"), "");
}

// A kind outside the schema's names is a usage error that lists them, for
// the command that stores one and the one that exports one.
TEST_F(ArtifactProgram, KindsOutsideTheSchemaAreRefused) {
  // One command that stores a kind and one that exports a kind, both given the same unknown kind.
  const std::vector<std::vector<std::string>> runs = {
      {"add-artifact", "--item-url", kItemUrl, "--kind", "snrot", "--content", "x"},
      {"export-artifacts", "--kind", "snrot", "--out", "k.ndjson"},
  };
  for (const auto& args : runs) {
    const auto run = box.run(args);
    // A usage error exits with 2 and prints nothing on standard output.
    EXPECT_EQ(run.status, 2) << args.front();
    EXPECT_EQ(run.out, "") << args.front();
    EXPECT_THAT(run.err, ::testing::HasSubstr(
                             "invalid value 'snrot' for '--kind': expected one of yara, sigma, "
                             "snort, suricata, kql, splunk, other"))
        << args.front();
  }
  // The refused export must not create its output file, and the refused add must not store a row.
  EXPECT_FALSE(std::filesystem::exists(box.work_dir() / "k.ndjson"));
  EXPECT_EQ(box.query_int("SELECT count(*) FROM artifacts WHERE kind = 'snrot'"), 0);
  // A listed kind with otherwise matching arguments succeeds, so the refusals above came from the
  // kind alone.
  EXPECT_EQ(
      box.run({"add-artifact", "--item-url", kItemUrl, "--kind", "other", "--content", "x"}).status,
      0);
}

TEST_F(ArtifactProgram, ErrorsEndTheRunWithoutARow) {
  // Content of a single space counts as empty.
  const auto blank = box.run(
      {"add-artifact", "--item-url", kItemUrl, "--kind", "yara", "--name", "n", "--content", " "});
  EXPECT_EQ(blank.status, 1);
  EXPECT_EQ(blank.out, "");
  EXPECT_THAT(blank.err, ::testing::HasSubstr(
                             "Error: artifact content is empty; provide --file or --content"));

  // The item URL is unknown and the file is missing too, yet the unknown URL is what gets
  // reported.
  const auto unknown = box.run({"add-artifact", "--item-url", "https://blog.example/none", "--kind",
                                "yara", "--name", "n", "--file", "missing.yar"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_THAT(unknown.err,
              ::testing::HasSubstr("Error: no item with URL https://blog.example/none"));

  const auto missing = box.run({"add-artifact", "--item-url", kItemUrl, "--kind", "yara", "--name",
                                "n", "--file", "no.yar"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, ::testing::HasSubstr("Error: reading file no.yar"));

  // The output folder does not exist, so the export fails with status 1.
  const auto folder = box.run({"export-artifacts", "--kind", "yara", "--out", "none/x.ndjson"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.out, "");
  // None of the failed adds left a row behind.
  EXPECT_EQ(artifact_rows(), 0);
}

}  // namespace
}  // namespace zelvo
