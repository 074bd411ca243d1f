// A process killed (SIGKILL) in the middle of a group of the run's writer:
// the groups committed before stay whole, the open group is gone, and the
// file passes SQLite's integrity check with no item left without its
// indicators. The child stops itself inside an entry, after its item row and
// before the writer could commit, and the parent kills it there: no timing
// is involved.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/db/group_writer.hpp"
#include "common/db/schema.hpp"
#include "ingest/store/ready_entry.hpp"
#include "support/db_queries.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::ingest {
namespace {

using testing::query_int;
using testing::query_texts;

constexpr int kGroup = 4;

FeedEntry entry_number(int n) {
  FeedEntry entry;
  entry.title = "Report " + std::to_string(n);
  entry.links = {{"https://example.org/r" + std::to_string(n), std::nullopt}};
  return entry;
}

// Each entry names three public addresses of its own.
std::string text_number(int n) {
  return "Seen: 45.33." + std::to_string(n) + ".1, 45.33." + std::to_string(n) + ".2 and 45.33." +
         std::to_string(n) + ".3.";
}

// The child: one full group of kGroup entries, then two more entries and a
// third that stops after its item row, signalling the parent first.
[[noreturn]] void run_child(const std::filesystem::path& path, int signal_fd) {
  const UtcTime now = parse_rfc3339("2024-06-01T12:00:00Z").value();
  db::GroupWriter writer([&] { return db::Connection::open(path); },
                         {.group_units = kGroup, .group_time = std::chrono::hours(1)});
  writer.connect();
  const auto store = [&](int n, bool stop_inside) {
    auto ready = ready_entry(entry_number(n), text_number(n), now, true);
    writer.submit({.write = [ready, stop_inside, signal_fd, now](db::CachedConnection& conn) {
      store_ready_entry(conn, "Feed", "https://example.org/feed", {}, now, *ready);
      if (!stop_inside) return;
      const char byte = 'k';
      if (write(signal_fd, &byte, 1) != 1) _exit(3);
      for (;;) pause();
    }});
  };
  for (int n = 1; n <= kGroup + 2; ++n) store(n, false);
  store(kGroup + 3, true);
  for (;;) pause();
}

TEST(WriterCrash, AKillMidGroupLosesOnlyTheOpenGroupAndLeavesNoHalfStoredItem) {
  testing::TempFolder folder;
  const auto path = folder / "ti.db";
  {
    auto conn = db::Connection::open(path);
    db::ensure_schema(conn);
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    run_child(path, pipe_fds[1]);
  }
  close(pipe_fds[1]);
  char byte = 0;
  const ssize_t got = read(pipe_fds[0], &byte, 1);
  close(pipe_fds[0]);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(got, 1) << "the child ended before it stopped inside an entry";
  ASSERT_TRUE(WIFSIGNALED(status));

  auto conn = db::Connection::open(path);
  EXPECT_EQ(query_texts(conn, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM items"), kGroup);
  EXPECT_EQ(query_int(conn, "SELECT COUNT(*) FROM iocs"), 3 * kGroup);
  EXPECT_EQ(query_int(conn,
                      "SELECT COUNT(*) FROM items WHERE id NOT IN "
                      "(SELECT item_id FROM iocs)"),
            0);
  EXPECT_EQ(query_int(conn,
                      "SELECT COUNT(*) FROM iocs WHERE item_id NOT IN "
                      "(SELECT id FROM items)"),
            0);
}

}  // namespace
}  // namespace zelvo::ingest
