#include "common/db/group_writer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

using ::testing::ElementsAre;
using zelvo::testing::query_int;
using zelvo::testing::query_texts;

class GroupWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = Connection::open(path_);
    conn.exec(
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE items(id INTEGER PRIMARY KEY, url TEXT NOT NULL UNIQUE);"
        "CREATE TABLE iocs(item_id INTEGER NOT NULL, value TEXT NOT NULL)");
  }

  std::function<Connection()> opener() const {
    return [path = path_] { return Connection::open(path); };
  }

  // A unit that stores an item and its indicators, and records how it ended.
  GroupWriter::Unit item_unit(const std::string& url, int indicators) {
    return {.write =
                [url, indicators](CachedConnection& db) {
                  db.prepare_cached("INSERT INTO items(url) VALUES (?1)")->bind_all(url).run();
                  const auto id = db.connection().last_insert_rowid();
                  for (int i = 0; i < indicators; ++i) {
                    db.prepare_cached("INSERT INTO iocs(item_id, value) VALUES (?1, ?2)")
                        ->bind_all(id, url + "#" + std::to_string(i))
                        .run();
                  }
                },
            .done =
                [this, url](std::exception_ptr error) {
                  const std::lock_guard lock(mutex_);
                  outcomes_.push_back(url + (error ? " failed" : " stored"));
                }};
  }

  std::vector<std::string> stored_urls() {
    auto conn = Connection::open(path_);
    return query_texts(conn, "SELECT url FROM items ORDER BY id");
  }

  zelvo::testing::TempFolder folder_;
  std::filesystem::path path_ = folder_ / "ti.db";
  std::mutex mutex_;
  std::vector<std::string> outcomes_;
};

// A unit that fails (here: a repeated unique key after its item's first
// indicator) is rolled back alone, and the other units of its group are
// committed; each hears its outcome in order.
TEST_F(GroupWriterTest, AFailedUnitInsideAGroupLeavesEveryOtherUnitStored) {
  GroupWriter writer(opener(), {.group_units = 64, .group_time = std::chrono::hours(1)});
  writer.connect();
  writer.submit(item_unit("a", 2));
  writer.submit(item_unit("b", 2));
  writer.submit({.write =
                     [](CachedConnection& db) {
                       db.connection().exec("INSERT INTO items(url) VALUES ('half')");
                       db.connection().exec("INSERT INTO iocs(item_id, value) VALUES (3, 'x')");
                       db.connection().exec("INSERT INTO items(url) VALUES ('a')");
                     },
                 .done =
                     [this](std::exception_ptr error) {
                       const std::lock_guard lock(mutex_);
                       outcomes_.push_back(error ? "half failed" : "half stored");
                     }});
  writer.submit(item_unit("c", 2));
  writer.finish();
  EXPECT_THAT(outcomes_, ElementsAre("a stored", "b stored", "half failed", "c stored"));
  EXPECT_THAT(stored_urls(), ElementsAre("a", "b", "c"));
  auto conn = Connection::open(path_);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM iocs"), 6);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM iocs WHERE value = 'x'"), 0);
}

// Groups close at their unit count: the hook sees each group's count grow
// from 1, and every unit is stored once the writer has finished.
TEST_F(GroupWriterTest, GroupsCloseAtTheirUnitCount) {
  std::vector<std::size_t> counts;
  GroupWriter writer(opener(), {.group_units = 3,
                                .group_time = std::chrono::hours(1),
                                .after_unit = [&](std::size_t n) { counts.push_back(n); }});
  writer.connect();
  for (const char* url : {"a", "b", "c", "d", "e"}) writer.submit(item_unit(url, 1));
  writer.finish();
  EXPECT_THAT(counts, ElementsAre(1, 2, 3, 1, 2));
  EXPECT_THAT(stored_urls(), ElementsAre("a", "b", "c", "d", "e"));
}

// Producers that wait for room in a small queue all get their units in,
// large ones (room for one alone) among small ones: a producer woken while
// its unit still does not fit waits for the next unit taken without keeping
// the others waiting for good.
TEST_F(GroupWriterTest, ProducersOfLargeAndSmallUnitsAllGetTheirUnitsIn) {
  constexpr int kProducers = 6;
  constexpr int kUnitsEach = 40;
  GroupWriter writer(opener(), {.group_units = 5, .queue_units = 3, .queue_bytes = 100});
  writer.connect();
  std::vector<std::jthread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kUnitsEach; ++i) {
        auto unit = item_unit(std::to_string(p) + "/" + std::to_string(i), 1);
        unit.bytes = (p + i) % 3 == 0 ? 90 : 10;
        writer.submit(std::move(unit));
      }
    });
  }
  producers.clear();  // joins
  writer.finish();
  EXPECT_EQ(stored_urls().size(), std::size_t{kProducers * kUnitsEach});
  EXPECT_EQ(outcomes_.size(), std::size_t{kProducers * kUnitsEach});
}

// A failure of the database as a whole stops the writer: the unit that met
// it and every unit after it hear the failure, submit() and finish() throw
// it, and the units committed before stay.
TEST_F(GroupWriterTest, AFailureOfTheDatabaseStopsTheWriter) {
  GroupWriter writer(opener(), {.group_units = 1});
  writer.connect();
  writer.submit(item_unit("a", 1));
  writer.submit({.write =
                     [](CachedConnection& db) {
                       db.connection().exec("INSERT INTO missing_table VALUES (1)");
                     },
                 .done =
                     [this](std::exception_ptr error) {
                       const std::lock_guard lock(mutex_);
                       outcomes_.push_back(error ? "broken failed" : "broken stored");
                     }});
  EXPECT_THROW(writer.finish(), Error);
  EXPECT_THAT(outcomes_, ElementsAre("a stored", "broken failed"));
  EXPECT_THROW(writer.submit(item_unit("b", 1)), Error);
  EXPECT_THAT(stored_urls(), ElementsAre("a"));
}

// A trigger's RAISE(ROLLBACK) ends the whole transaction: the units before
// it in its group are gone too. Every unit of the group hears the trigger's
// message, the writer stops with it, and nothing of the group is stored;
// the groups committed before stay.
TEST_F(GroupWriterTest, ATransactionEndedByTheDatabaseEndsTheGroupAndTheWriter) {
  {
    auto conn = Connection::open(path_);
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON iocs WHEN NEW.value = 'poison#0' "
        "BEGIN SELECT RAISE(ROLLBACK, 'poison refused by policy'); END");
  }
  const auto recorded = [&](const std::string& url) {
    return [&, url](std::exception_ptr error) {
      const std::lock_guard lock(mutex_);
      try {
        if (error) std::rethrow_exception(error);
        outcomes_.push_back(url + " stored");
      } catch (const std::exception& failure) {
        outcomes_.push_back(url + " failed: " + failure.what());
      }
    };
  };
  GroupWriter writer(opener(), {.group_units = 3, .group_time = std::chrono::hours(1)});
  writer.connect();
  for (const char* url : {"a", "b", "c", "d", "poison", "e", "f"}) {
    auto unit = item_unit(url, 1);
    unit.done = recorded(url);
    writer.submit(std::move(unit));
  }
  try {
    writer.finish();
    ADD_FAILURE() << "the writer finished";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "poison refused by policy");
  }
  EXPECT_THAT(
      outcomes_,
      ElementsAre("a stored", "b stored", "c stored", "d failed: poison refused by policy",
                  "poison failed: poison refused by policy", "e failed: poison refused by policy",
                  "f failed: poison refused by policy"));
  EXPECT_THAT(stored_urls(), ElementsAre("a", "b", "c"));
  auto conn = Connection::open(path_);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM iocs"), 3);
}

// A unit that catches the failure which ended its group and goes on is
// failed all the same: what it writes after the end is not kept, and the
// message says what happened instead of a missing savepoint.
TEST_F(GroupWriterTest, AUnitThatGoesOnAfterTheEndOfItsGroupKeepsNothing) {
  {
    auto conn = Connection::open(path_);
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON iocs WHEN NEW.value = 'x' "
        "BEGIN SELECT RAISE(ROLLBACK, 'x refused'); END");
  }
  GroupWriter writer(opener(), {.group_units = 64, .group_time = std::chrono::hours(1)});
  writer.connect();
  writer.submit(item_unit("a", 1));
  std::string heard;
  bool ended_inside = false;
  writer.submit({.write =
                     [&](CachedConnection& db) {
                       try {
                         db.connection().exec("INSERT INTO iocs(item_id, value) VALUES (1, 'x')");
                       } catch (const Error&) {
                         ended_inside = group_ended(db);
                       }
                       db.connection().exec("INSERT INTO items(url) VALUES ('after the end')");
                     },
                 .done =
                     [&](std::exception_ptr error) {
                       try {
                         if (error) std::rethrow_exception(error);
                       } catch (const std::exception& failure) {
                         heard = failure.what();
                       }
                     }});
  EXPECT_THROW(writer.finish(), Error);
  EXPECT_TRUE(ended_inside);
  EXPECT_EQ(heard, "the database rolled back the transaction while a unit was being written");
  EXPECT_THAT(outcomes_, ElementsAre("a failed"));
  EXPECT_THAT(stored_urls(), ::testing::IsEmpty());
}

// An open failure is thrown to every caller of connect(), not only the first.
TEST_F(GroupWriterTest, AnOpenFailureReachesEveryCaller) {
  GroupWriter writer([path = folder_ / "missing" / "ti.db"] { return Connection::open(path); });
  EXPECT_THROW(writer.connect(), Error);
  EXPECT_THROW(writer.connect(), Error);
}

}  // namespace
}  // namespace zelvo::db
