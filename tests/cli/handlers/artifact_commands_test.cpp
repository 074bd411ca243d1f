// The artifact command handlers called directly on a database connection.

#include "cli/handlers/artifact_commands.hpp"

#include <gtest/gtest.h>

#include <string>

#include "extract/item_database.hpp"
#include "support/captured_lines.hpp"
#include "support/db_queries.hpp"
#include "support/sandbox.hpp"

namespace zelvo::cli {
namespace {

const std::string kUrl = "https://blog.test/post";

// Each test gets its own database holding one item at kUrl, plus a CapturedLines sink that
// collects whatever the handlers print.
class ArtifactCommands : public ::testing::Test {
 protected:
  std::int64_t artifact_rows() {
    return zelvo::testing::query_int(database.conn, "SELECT count(*) FROM artifacts");
  }

  extract::testing::ItemDatabase database;
  std::int64_t item = database.add_item({.item_url = kUrl, .title = "Say \"hi\"\\\nthere"});
  test::CapturedLines out;
};

// The same artifact added twice prints its confirmation both times but leaves one row. An empty
// name is echoed as name='', while the stored name falls back to the kind, "sigma".
TEST_F(ArtifactCommands, AddPrintsTheNameAsGivenAndRepeatsQuietly) {
  const AddArtifact add{.item_url = kUrl, .kind = "sigma", .name = "", .content = "title: x"};
  run_add_artifact(database.conn, add, out);
  run_add_artifact(database.conn, add, out);
  EXPECT_EQ(out.str(),
            "[+] Artifact added: kind=sigma, name=''\n"
            "[+] Artifact added: kind=sigma, name=''\n");
  EXPECT_EQ(zelvo::testing::query_texts(database.conn, "SELECT name FROM artifacts"),
            std::vector<std::string>{"sigma"});
}

// Content of only spaces throws runtime_error, and an item URL with no row throws db::NoRowError.
// Neither case prints a line or leaves a partial artifact.
TEST_F(ArtifactCommands, AddErrorsPrintNothingAndLeaveNoRow) {
  EXPECT_THROW(
      run_add_artifact(database.conn,
                       {.item_url = kUrl, .kind = "yara", .name = "n", .content = "  "}, out),
      std::runtime_error);
  EXPECT_THROW(run_add_artifact(database.conn,
                                {.item_url = "https://blog.test/unknown",
                                 .kind = "yara",
                                 .name = "n",
                                 .content = "rule x { condition: true }"},
                                out),
               db::NoRowError);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(artifact_rows(), 0);
}

TEST_F(ArtifactCommands, ListAndExport) {
  run_add_artifact(database.conn,
                   {.item_url = kUrl, .kind = "yara", .name = "r", .content = "rule r {}"}, out);
  out.clear();
  run_list_artifacts(database.conn, {.item_url = kUrl}, out);
  // "rule r {}" is 9 characters, which is the size the listing shows.
  EXPECT_EQ(out.str(), "Artifacts for https://blog.test/post\n - yara: r (9 bytes)\n");

  out.clear();
  const auto path = database.folder / "yara.ndjson";
  // The artifact added just before is exported even with days set to 0.
  run_export_artifacts(database.conn,
                       {.kind = "yara", .out = path.string(), .days = 0, .limit = 100000}, out);
  EXPECT_EQ(out.str(), "[+] Exported yara artifacts to " + path.string() + "\n");
  // One JSON object per line, keys in alphabetical order; the item was added without a publication
  // time, so published_at is empty.
  EXPECT_EQ(test::read_text_file(path),
            "{\"content\":\"rule r {}\",\"item_url\":\"https://blog.test/post\",\"kind\":\"yara\","
            "\"name\":\"r\",\"published_at\":\"\",\"source\":\"test-source\","
            "\"title\":\"Say \\\"hi\\\"\\\\\\nthere\"}\n");
}

}  // namespace
}  // namespace zelvo::cli
