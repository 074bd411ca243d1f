// The database path walked like an output's: a folder swapped for a link
// to another user's folder while databases are opened never leads a file
// there.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "support/other_user.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::db {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 300;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    found.push_back(entry.path().filename().string());
  }
  return found;
}

// nobody exchanges its folder S/d with its link S/l (to its folder V) as
// fast as it can, while this process opens S/d/ti.db and writes to it (which
// makes its journal) 300 times. Whatever the timing, V stays empty.
TEST(DatabasePlace, AFolderSwappedForALinkNeverLeadsAFileElsewhere) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const testing::TempFolder shared;
  const testing::TempFolder victim;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  fs::permissions(victim.path(), fs::perms::all);
  ASSERT_EQ(::chown(victim.path().c_str(), 65534, 65534), 0);
  const std::string folder = (shared / "d").string();
  const std::string link = (shared / "l").string();
  const std::string target = victim.path().string();
  const std::string stop = (shared / "stop").string();
  ASSERT_EQ(test::as_nobody([&] {
              if (::mkdir(folder.c_str(), 0777) != 0 || ::chmod(folder.c_str(), 0777) != 0) {
                return 1;
              }
              return ::symlink(target.c_str(), link.c_str());
            }),
            0);
  std::thread swapper([&] {
    test::as_nobody([&] {
      while (::access(stop.c_str(), F_OK) != 0) {
        ::syscall(SYS_renameat2, AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      }
      return 0;
    });
  });
  int opened = 0;
  for (int run = 0; run < kRuns; ++run) {
    try {
      Connection conn = Connection::open(folder + "/ti.db");
      conn.exec("CREATE TABLE IF NOT EXISTS runs(n); INSERT INTO runs VALUES (1)");
      ++opened;
    } catch (const Error&) {
      // Refused: the walk met nobody's link, or the folder moved under it.
    }
  }
  test::write_text_file(stop, "");
  swapper.join();
  EXPECT_EQ(entries(victim.path()), std::vector<std::string>{});
  // Not a verdict, only a sign the race ran both ways.
  RecordProperty("opened", opened);
}

}  // namespace
}  // namespace zelvo::db
