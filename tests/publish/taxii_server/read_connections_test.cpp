// Kept read-only connections: reused while the path names the same file,
// opened anew when the file was replaced, failing when it is gone, never
// creating it; the answers kept with one last until the database changes.

#include "publish/taxii_server/detail/read_connections.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace zelvo::publish::detail {
namespace {

class ReadConnectionsTest : public ::testing::Test {
 protected:
  // A database at `name` whose one table holds `word`.
  std::filesystem::path make_database(const std::string& name, const std::string& word) const {
    const auto path = folder_ / name;
    db::Connection conn = db::Connection::open(path);
    conn.exec("CREATE TABLE t (word TEXT); INSERT INTO t VALUES ('" + word + "');");
    return path;
  }

  // The word the pool's next connection reads, and whether it was kept.
  static std::pair<std::string, bool> read_word(ReadConnections& pool) {
    ReadConnections::Lease lease = pool.take();
    std::string word;
    {
      db::CachedStatement rows = lease->prepare_cached("SELECT word FROM t");
      rows->step();
      word = rows->column_text(0);
    }
    const bool reused = lease.reused();
    lease.give_back();
    return {word, reused};
  }

  testing::TempFolder folder_;
  std::filesystem::path path_ = make_database("ti.db", "first");
  ReadConnections pool_{path_, 4};
};

TEST_F(ReadConnectionsTest, KeepsAConnectionWhileThePathNamesTheSameFile) {
  EXPECT_EQ(read_word(pool_), std::make_pair(std::string("first"), false));
  EXPECT_EQ(read_word(pool_), std::make_pair(std::string("first"), true));
  EXPECT_EQ(pool_.kept_count(), 1u);
  // Writes through another connection are seen by the kept one.
  db::Connection::open(path_).exec("UPDATE t SET word = 'changed'");
  EXPECT_EQ(read_word(pool_), std::make_pair(std::string("changed"), true));
}

TEST_F(ReadConnectionsTest, OpensAnewWhenTheFileWasReplaced) {
  read_word(pool_);
  // Renamed over the path, as an atomic replace does.
  std::filesystem::rename(make_database("new.db", "second"), path_);
  EXPECT_EQ(read_word(pool_), std::make_pair(std::string("second"), false));
  // Deleted and made anew.
  std::filesystem::remove(path_);
  make_database("ti.db", "third");
  EXPECT_EQ(read_word(pool_), std::make_pair(std::string("third"), false));
  // A link pointed at another file.
  const auto link = folder_ / "link.db";
  std::filesystem::create_symlink(make_database("a.db", "via a"), link);
  ReadConnections through_link(link, 4);
  const auto word_through_link = [&] { return read_word(through_link).first; };
  EXPECT_EQ(word_through_link(), "via a");
  std::filesystem::remove(link);
  std::filesystem::create_symlink(make_database("b.db", "via b"), link);
  EXPECT_EQ(word_through_link(), "via b");
  EXPECT_EQ(through_link.kept_count(), 1u);
}

TEST_F(ReadConnectionsTest, ADeletedFileFailsAndIsNotCreated) {
  read_word(pool_);
  std::filesystem::remove(path_);
  EXPECT_THROW(pool_.take(), db::Error);
  EXPECT_FALSE(std::filesystem::exists(path_));
  EXPECT_EQ(pool_.kept_count(), 0u);  // the connection to the deleted file is closed
}

TEST_F(ReadConnectionsTest, AConnectionNotGivenBackIsClosed) {
  { ReadConnections::Lease lease = pool_.take(); }
  EXPECT_EQ(pool_.kept_count(), 0u);
  // At most `max_kept` idle connections stay.
  std::vector<ReadConnections::Lease> leases;
  for (int i = 0; i < 6; ++i) leases.push_back(pool_.take());
  for (auto& lease : leases) lease.give_back();
  EXPECT_EQ(pool_.kept_count(), 4u);
}

// A kept answer is served until another connection commits; one that may
// not be kept is computed on every request.
// An answer is kept for the snapshot key it was computed under: served
// again while requests come with that key, computed again under another,
// never kept without one.
TEST_F(ReadConnectionsTest, KeptAnswersLastWhileTheSnapshotKeyIsTheSame) {
  int computed = 0;
  const auto answer = [&](const std::string* state, const std::string& key, bool keep) {
    ReadConnections::Lease lease = pool_.take();
    const http_front::HttpBody body = lease.memo().answer(state, key, [&] {
      ++computed;
      db::CachedStatement rows = lease->prepare_cached("SELECT word FROM t");
      rows->step();
      return MemoAnswer{.body = key + ":" + rows->column_text(0), .keep = keep};
    });
    lease.give_back();
    return std::string(body.view());
  };
  const std::string first = "first state";
  const std::string second = "second state";
  EXPECT_EQ(answer(&first, "a", true), "a:first");
  EXPECT_EQ(answer(&first, "a", true), "a:first");
  EXPECT_EQ(answer(&first, "b", true), "b:first");
  EXPECT_EQ(computed, 2);
  db::Connection::open(path_).exec("UPDATE t SET word = 'changed'");
  EXPECT_EQ(answer(&second, "a", true), "a:changed");
  EXPECT_EQ(answer(&second, "b", true), "b:changed");
  EXPECT_EQ(computed, 4);
  EXPECT_EQ(answer(&second, "c", false), "c:changed");
  EXPECT_EQ(answer(&second, "c", false), "c:changed");
  EXPECT_EQ(computed, 6);
  EXPECT_EQ(answer(nullptr, "a", true), "a:changed");
  EXPECT_EQ(answer(nullptr, "a", true), "a:changed");
  EXPECT_EQ(computed, 8);
}

// SQLite's page cache of every connection, kept or opened anew, takes the
// cache bytes its kept answers leave, so the two stay within them.
TEST_F(ReadConnectionsTest, APageCacheOfWhatTheKeptAnswersLeave) {
  const auto page_cache_size = [](ReadConnections& pool) {
    ReadConnections::Lease lease = pool.take();
    std::int64_t size = 0;
    {
      db::CachedStatement rows = lease->prepare_cached("PRAGMA cache_size");
      rows->step();
      size = rows->column_int64(0);
    }
    lease.give_back();
    return size;
  };
  const struct {
    std::size_t cache_bytes;
    std::int64_t page_cache_size;  // negative: KiB
  } cases[] = {{std::size_t{8} << 20, -6144}, {std::size_t{1} << 20, -768}, {4096, -3}};
  for (const auto& c : cases) {
    ReadConnections pool(path_, 4, c.cache_bytes);
    EXPECT_EQ(page_cache_size(pool), c.page_cache_size) << c.cache_bytes;
    EXPECT_EQ(page_cache_size(pool), c.page_cache_size) << c.cache_bytes << " kept";
    std::filesystem::rename(make_database("new.db", "second"), path_);
    EXPECT_EQ(page_cache_size(pool), c.page_cache_size) << c.cache_bytes << " anew";
  }
}

}  // namespace
}  // namespace zelvo::publish::detail
