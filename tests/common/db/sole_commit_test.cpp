#include "common/db/sole_commit.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

using zelvo::testing::query_int;

class SoleCommitTest : public ::testing::Test {
 protected:
  std::filesystem::path db_path() const { return folder_.path() / "t.db"; }

  // A writer in `journal_mode` whose table holds one row, and a reader.
  void open(const std::string& journal_mode) {
    writer_.emplace(Connection::open(db_path()));
    writer_->exec("PRAGMA journal_mode=" + journal_mode +
                  "; CREATE TABLE t(x); INSERT INTO t VALUES (0)");
    reader_.emplace(Connection::open_read_only(db_path()));
    query_int(*reader_, "SELECT count(*) FROM t");
  }

  // One transaction of the writer through `witness`; the stamps a reader
  // sees before and after it.
  std::optional<SoleCommitWitness::StampMove> witnessed_insert(SoleCommitWitness& witness,
                                                               std::string& seen_before,
                                                               std::string& seen_after) {
    seen_before = committed_state_stamp(*reader_);
    Transaction transaction(*writer_);
    witness.began();
    writer_->exec("INSERT INTO t VALUES (1)");
    transaction.commit();
    std::optional<SoleCommitWitness::StampMove> moved = witness.committed();
    witness.checkpoint_if_due();
    query_int(*reader_, "SELECT count(*) FROM t");
    seen_after = committed_state_stamp(*reader_);
    return moved;
  }

  zelvo::testing::TempFolder folder_;
  std::optional<Connection> writer_;
  std::optional<Connection> reader_;
};

// In WAL mode a commit alone between two states gives the stamps readers
// see of both, also when it checkpoints the log: a checkpoint moves no
// stamp.
TEST_F(SoleCommitTest, ACommitAloneGivesTheStampsReadersSee) {
  open("WAL");
  for (const int checkpoint_frames : {1000, 1}) {
    // A reader holding the state before: the checkpoints copy the frames
    // up to it into the file, and the log is never begun afresh.
    Connection holder = Connection::open_read_only(db_path());
    const ReadTransaction hold(holder);
    SoleCommitWitness witness(*writer_, checkpoint_frames);
    for (int commit = 0; commit < 3; ++commit) {
      std::string before;
      std::string after;
      const auto moved = witnessed_insert(witness, before, after);
      ASSERT_TRUE(moved) << checkpoint_frames << " commit " << commit;
      EXPECT_EQ(moved->before, before);
      EXPECT_EQ(moved->after, after);
      EXPECT_NE(before, after);
    }
  }
}

// A commit that begins the log afresh (the first write after every frame
// was copied back and the log emptied) gives the stamps readers see, unless
// another connection committed after it before committed() was asked.
TEST_F(SoleCommitTest, ALogBegunAfreshIsShownAloneByTheCountOfOtherCommits) {
  open("WAL");
  const auto empty_the_log = [&] {
    reader_.reset();
    writer_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    reader_.emplace(Connection::open_read_only(db_path()));
    query_int(*reader_, "SELECT count(*) FROM t");
  };
  SoleCommitWitness witness(*writer_);
  empty_the_log();
  std::string before;
  std::string after;
  const auto moved = witnessed_insert(witness, before, after);
  ASSERT_TRUE(moved) << "log begun afresh";
  EXPECT_EQ(moved->before, before);
  EXPECT_EQ(moved->after, after);
  EXPECT_NE(before, after);
  EXPECT_TRUE(witnessed_insert(witness, before, after)) << "the commit after it";

  empty_the_log();
  Connection other = Connection::open(db_path());
  Transaction transaction(*writer_);
  witness.began();
  writer_->exec("INSERT INTO t VALUES (1)");
  transaction.commit();
  other.exec("INSERT INTO t VALUES (2)");
  EXPECT_FALSE(witness.committed()) << "another commit after it";
}

// No move is given where the commit cannot be shown to be the only one: one
// made without began(), one in rollback mode.
TEST_F(SoleCommitTest, NoMoveWhereTheCommitCannotBeShownAlone) {
  open("WAL");
  {
    SoleCommitWitness witness(*writer_);
    writer_->exec("INSERT INTO t VALUES (2)");
    EXPECT_FALSE(witness.committed()) << "no began()";
  }
  writer_.reset();
  reader_.reset();
  std::filesystem::remove(db_path());
  open("DELETE");
  SoleCommitWitness witness(*writer_);
  std::string before;
  std::string after;
  EXPECT_FALSE(witnessed_insert(witness, before, after)) << "rollback mode";
  EXPECT_NE(before, after);
}

}  // namespace
}  // namespace zelvo::db
