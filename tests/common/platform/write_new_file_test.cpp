// Creating a new file exclusively: never through an existing entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/platform/posix_file.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo::platform {
namespace {

namespace fs = std::filesystem;

TEST(WriteNewFile, CreatesThePrivateFileWithTheBytes) {
  const testing::TempFolder folder;
  const fs::path path = folder / "report.pdf";
  // The bytes hold a NUL at index 4 and the length 10 is given explicitly, so a write that stopped
  // at the NUL would fail the comparison.
  write_new_file(path, std::string_view("%PDF\0bytes", 10));
  EXPECT_EQ(test::read_text_file(path), std::string("%PDF\0bytes", 10));
  struct stat info {};
  // lstat reports a symlink at the path as a link rather than its target. The permission bits must
  // be exactly 0600.
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(WriteNewFile, NeverWritesThroughAnExistingEntry) {
  const testing::TempFolder folder;
  const fs::path target = folder.write("target.txt", "keep me");
  const fs::path existing = folder.write("existing.pdf", "old");
  const fs::path link = folder / "link.pdf";
  fs::create_symlink(target, link);
  const fs::path dangling = folder / "dangling.pdf";
  fs::create_symlink(folder / "nowhere.txt", dangling);

  // An existing file, a link to a file and a dangling link must all be refused. Writing through
  // the dangling link would create nowhere.txt, which is checked below.
  for (const fs::path& path : {existing, link, dangling}) {
    EXPECT_THROW(write_new_file(path, "new"), std::system_error) << path;
  }
  EXPECT_EQ(test::read_text_file(target), "keep me");
  EXPECT_EQ(test::read_text_file(existing), "old");
  EXPECT_FALSE(fs::exists(folder / "nowhere.txt"));
  // A missing parent folder is an error too; it is not created.
  EXPECT_THROW(write_new_file(folder / "missing" / "x.pdf", "new"), std::system_error);
}

}  // namespace
}  // namespace zelvo::platform
