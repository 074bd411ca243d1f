#pragma once
// The fixture of the end-to-end tests of one collector subcommand: the built
// zelvo-ti in a sandbox with quiet start-up files, a local HTTP server, and
// read helpers for the sandbox's database.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"

namespace zelvo::test {

class CollectorTest : public ::testing::Test {
 protected:
  explicit CollectorTest(std::string subcommand) : subcommand_(std::move(subcommand)) {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("sources.yaml", "meta: {}\n");
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
  }

  // Runs the subcommand with `args` after its name.
  RunResult ingest(std::vector<std::string> args) {
    args.insert(args.begin(), subcommand_);
    return box.run(args);
  }

  db::Connection open_db() { return db::Connection::open(box.work_dir() / "ti.db"); }

  // The first column of every row of `sql`.
  std::vector<std::string> column(std::string_view sql) {
    auto conn = open_db();
    return testing::query_texts(conn, sql);
  }

  std::int64_t count(std::string_view table) {
    auto conn = open_db();
    return testing::query_int(conn, "SELECT count(*) FROM " + std::string(table));
  }

  Sandbox box;
  HttpServer server;

 private:
  std::string subcommand_;
};

}  // namespace zelvo::test
