#include "common/platform/atomic_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::size_t entries() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator{}));
  }
  zelvo::testing::TempFolder folder_;
};

TEST_F(AtomicFileTest, ReplacesTheTargetOnlyOnCommit) {
  const auto target = folder_.write("out.ndjson", "previous\n");
  {
    AtomicFile file(target);
    file.write(std::string(100000, 'a'));  // past the buffer, so bytes reach the disk
    file.write("\n");
    EXPECT_EQ(test::read_text_file(target), "previous\n");
    EXPECT_EQ(entries(), 2u);
    file.commit();
  }
  EXPECT_EQ(test::read_text_file(target).size(), 100001u);
  EXPECT_EQ(entries(), 1u) << "no temporary file stays";
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(AtomicFileTest, AFlushLeftToTheCallerStillReplacesWholeAndOneSyncFollows) {
  const auto target = folder_.write("rule.yar", "previous");
  AtomicFile file(target);
  file.write("rule a {}");
  file.commit(AtomicFile::Flush::by_caller);
  EXPECT_EQ(test::read_text_file(target), "rule a {}");
  EXPECT_EQ(entries(), 1u);
  EXPECT_NO_THROW(sync_file_system(folder_.path()));
  EXPECT_THROW(sync_file_system(folder_ / "missing"), std::system_error);
}

TEST_F(AtomicFileTest, AnAbandonedWriteKeepsTheOldFileAndLeavesNothing) {
  const auto target = folder_.write("out.ndjson", "previous\n");
  {
    AtomicFile file(target);
    file.write(std::string(200000, 'b'));
  }  // an error ended the export before commit()
  EXPECT_EQ(test::read_text_file(target), "previous\n");
  EXPECT_EQ(entries(), 1u);

  const auto fresh = folder_ / "new.ndjson";
  { AtomicFile file(fresh); }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, ErrorsNameTheTarget) {
  try {
    AtomicFile file(folder_ / "missing" / "out.ndjson");
    FAIL() << "a file was started in a missing folder";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write " +
                                             (folder_ / "missing" / "out.ndjson").string() +
                                             ": No such file or directory");
  }
  EXPECT_THROW(AtomicFile file(""), std::invalid_argument);

  fs::create_directories(folder_ / "dir");
  AtomicFile over_folder(folder_ / "dir");
  over_folder.write("x");
  try {
    over_folder.commit();
    FAIL() << "a file replaced a folder";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("cannot write " + (folder_ / "dir").string(), 0), 0u);
  }
  EXPECT_TRUE(fs::is_directory(folder_ / "dir"));
}

// Renaming over a device would replace the device node itself (as root,
// /dev/null would become a regular file): special files are written into.
TEST_F(AtomicFileTest, SpecialFilesAreWrittenIntoAndLinksKept) {
  {
    AtomicFile null_device("/dev/null");
    null_device.write("discarded");
    null_device.commit();
  }
  struct stat info {};
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  AtomicFile full_device("/dev/full");
  full_device.write("x");
  try {
    full_device.commit();
    FAIL() << "a write to a full device succeeded";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot write /dev/full: No space left on device");
  }

  const auto real = folder_.write("real.ndjson", "old");
  fs::create_symlink(real, folder_ / "link.ndjson");
  {
    AtomicFile through_link(folder_ / "link.ndjson");
    through_link.write("new");
    through_link.commit();
  }
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.ndjson"));
  EXPECT_EQ(test::read_text_file(real), "new");
}

TEST_F(AtomicFileTest, ExactModeForPrivateFiles) {
  const auto target = folder_ / "secrets.json";
  replace_file_atomically(target, "{}", 0600);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_text_file(target), "{}");
}

}  // namespace
}  // namespace zelvo::platform
