#include "common/text/file_input.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <system_error>

#include "support/error_capture.hpp"
#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using ::testing::HasSubstr;
using zelvo::testing::message_of_error;

class FileInputTest : public ::testing::Test {
 protected:
  zelvo::testing::TempFolder folder_;
};

TEST_F(FileInputTest, ReadsARegularFileWholeUpToItsCap) {
  const auto path = folder_.write("a.txt", "caf\xC3\xA9\n");
  EXPECT_EQ(read_file(path, 6), "caf\xC3\xA9\n");
  EXPECT_EQ(read_utf8_file(path, 64), "caf\xC3\xA9\n");
  EXPECT_EQ(read_file_if_exists(folder_ / "none.txt", 64), std::nullopt);
  EXPECT_EQ(read_file(folder_.write("empty.txt", ""), 0), "");
}

// Nothing that is not a regular file is read or waited on, and nothing larger
// than the cap is held in memory; every error names the file.
TEST_F(FileInputTest, RefusesAtOnceWhatIsNoRegularFileOrTooLarge) {
  const auto fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(folder_ / "dir");
  const auto big = folder_ / "big.bin";
  {
    // A sparse file of 2 GiB: its size alone refuses it.
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  struct Case {
    std::filesystem::path path;
    std::string message;
  };
  const Case cases[] = {
      {fifo, "cannot read " + fifo.string() + ": it is a FIFO, not a regular file"},
      {"/dev/zero", "cannot read /dev/zero: it is a device, not a regular file"},
      {folder_ / "dir",
       "cannot read " + (folder_ / "dir").string() + ": it is a folder, not a regular file"},
      {big, "cannot read " + big.string() + ": it is larger than the limit of 16 MiB"},
      {folder_ / "none",
       "cannot read " + (folder_ / "none").string() + ": No such file or directory"},
      {folder_.write("latin1.txt", "caf\xE9"),
       "cannot read " + (folder_ / "latin1.txt").string() + ": it is not valid UTF-8 text"},
  };
  // The refusal is the answer: a read that waited on the FIFO or the device
  // would never return it.
  for (const Case& c : cases) {
    EXPECT_EQ(message_of_error([&] { read_utf8_file(c.path, kConfigFileLimit); }), c.message);
  }
  EXPECT_EQ(message_of_error([&] { read_file(folder_.write("seven.txt", "1234567"), 6); }),
            "cannot read " + (folder_ / "seven.txt").string() +
                ": it is larger than the limit of 6 bytes");
  EXPECT_THROW(read_file_if_exists(fifo, 64), FileRefused);
}

TEST_F(FileInputTest, TheOpenedFileTellsItsOwnerAndMode) {
  const auto path = folder_.write("mode.txt", "x");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const InputFile file = InputFile::open(path);
  EXPECT_EQ(file.status().st_mode & 07777, 0640u);
  EXPECT_EQ(file.status().st_uid, ::geteuid());
}

}  // namespace
}  // namespace zelvo
