#include "common/platform/atomic_file.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/platform/given_descriptors.hpp"
#include "support/other_user.hpp"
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

// A temporary file that a writer killed outright left is removed by the
// next write into its folder; a running writer's, another user's, a link and
// every other name stay.
TEST_F(AtomicFileTest, AKilledWritersTemporaryFileIsRemovedByTheNextWrite) {
  const auto aged = [&](const std::string& name) {
    const auto path = folder_.write(name, "partial");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  };
  const auto left = aged(".zelvo-tmp-Ab3dEf9hIj0L");
  const auto running = aged(".zelvo-tmp-RunningWrite");
  const int running_fd = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(running_fd, LOCK_EX | LOCK_NB), 0);
  const auto fresh = folder_.write(".zelvo-tmp-FreshWriteAb", "partial");
  std::vector<fs::path> kept = {running, fresh};
  for (const char* other : {".zelvo-tmp-short", ".zelvo-tmp-Ab3dEf9hIj0Lx", "zelvo-tmp-Ab3dEf9hIj0",
                            ".zelvo-tmp-Ab3dEf9h.j0L", ".zelvo-tmp-Ab3dEf9hIj0L~"}) {
    kept.push_back(aged(other));
  }
  const auto target = aged("target");
  kept.push_back(folder_ / ".zelvo-tmp-LinkToTarget");
  fs::create_symlink(target, kept.back());
  if (test::can_act_as_nobody()) {
    kept.push_back(aged(".zelvo-tmp-OtherUsers12"));
    ASSERT_EQ(::chown(kept.back().c_str(), 65534, 65534), 0);
  }

  replace_file_atomically(folder_ / "report.csv", "whole\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  std::ifstream stays(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stays), {}), "partial");
  ::close(running_fd);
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

// The message of the error that starting a write to `target` throws; "" when
// it starts.
std::string refusal(const fs::path& target) {
  try {
    AtomicFile file(target);
  } catch (const std::system_error& error) {
    return error.what();
  }
  return "";
}

void write_whole(const fs::path& target, std::string_view content) {
  AtomicFile file(target);
  file.write(content);
  file.commit();
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// In a sticky folder everyone may write (/tmp, a shared drop folder), another
// user can plant a link, a FIFO, a device or a file under the name an export
// is about to take. None of them is written through or waited on.
TEST_F(AtomicFileTest, WhatAnotherUserPlantsInASharedFolderIsRefused) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const zelvo::testing::TempFolder shared;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  const auto victim = folder_.write("victim.conf", "root's own\n");
  const std::string victim_text = victim.string();
  const std::string block_device = "/dev/loop0";

  struct Case {
    const char* name;
    std::string planted;                    // the path nobody creates
    std::function<int(const char*)> plant;  // runs as nobody
    std::string target;                     // what the export names
    const char* reason;
  };
  const std::string base = shared.path().string() + "/";
  const std::vector<Case> cases = {
      {"link to a file of root", base + "report.csv",
       [&](const char* at) { return ::symlink(victim_text.c_str(), at); }, base + "report.csv",
       "belongs to another user, so it is not followed: Permission denied"},
      {"link to a block device", base + "disk.csv",
       [&](const char* at) { return ::symlink(block_device.c_str(), at); }, base + "disk.csv",
       "belongs to another user, so it is not followed: Permission denied"},
      {"link to a folder of root", base + "sub",
       [&](const char* at) { return ::symlink(folder_.path().c_str(), at); },
       base + "sub/victim.conf", "belongs to another user, so it is not followed"},
      {"FIFO", base + "pipe.csv", [](const char* at) { return ::mkfifo(at, 0666); },
       base + "pipe.csv", "is a device or pipe of another user: Permission denied"},
      {"regular file", base + "planted.csv",
       [](const char* at) {
         const int fd = ::open(at, O_WRONLY | O_CREAT | O_EXCL, 0666);
         return fd < 0 ? -1 : ::close(fd);
       },
       base + "planted.csv", "the file belongs to another user: Permission denied"},
  };
  for (const auto& c : cases) {
    const char* at = c.planted.c_str();
    ASSERT_EQ(test::as_nobody([&] { return c.plant(at); }), 0) << c.name;
    const std::string error = refusal(c.target);
    EXPECT_THAT(error, ::testing::StartsWith("cannot write " + c.target + ": ")) << c.name;
    EXPECT_THAT(error, ::testing::HasSubstr(c.reason)) << c.name;
    EXPECT_EQ(test::read_text_file(victim), "root's own\n") << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(base + "report.csv"));
  EXPECT_TRUE(fs::is_fifo(base + "pipe.csv"));

  // Root's own link there could be swapped by anyone who may write the folder.
  fs::create_symlink(victim, base + "own.csv");
  EXPECT_THAT(refusal(base + "own.csv"),
              ::testing::HasSubstr("lies in a folder other users may write"));
  // A fresh name in the shared folder is written as usual.
  write_whole(base + "fresh.csv", "new\n");
  EXPECT_EQ(test::read_text_file(base + "fresh.csv"), "new\n");
}

TEST_F(AtomicFileTest, FilesTheUserMayNotWriteAreRefusedUntouched) {
  const auto read_only = folder_.write("read-only.csv", "kept\n");
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(refusal(read_only), "cannot write " + read_only.string() + ": Permission denied");
  EXPECT_EQ(test::read_text_file(read_only), "kept\n");
  EXPECT_EQ(mode_of(read_only) & 0777, 0444u);

  // A private file keeps its mode when it is replaced.
  const auto private_file = folder_.write("private.csv", "old\n");
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
  write_whole(private_file, "new\n");
  EXPECT_EQ(test::read_text_file(private_file), "new\n");
  EXPECT_EQ(mode_of(private_file) & 0777, 0600u);

  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const auto foreign = folder_.write("foreign.csv", "nobody's\n");
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  fs::permissions(foreign, fs::perms::all);
  EXPECT_EQ(refusal(foreign), "cannot write " + foreign.string() +
                                  ": the file belongs to another user: Permission denied");
  EXPECT_EQ(test::read_text_file(foreign), "nobody's\n");
  struct stat info {};
  ASSERT_EQ(::stat(foreign.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
}

TEST_F(AtomicFileTest, BlockDevicesAreNeverWritten) {
  const fs::path device = folder_ / "disk";
  if (::mknod(device.c_str(), S_IFBLK | 0600, ::makedev(7, 0)) != 0) {
    GTEST_SKIP() << "cannot make a block device node here";
  }
  EXPECT_EQ(refusal(device), "cannot write " + device.string() +
                                 ": a block device is never written: Permission "
                                 "denied");
}

// "--out /dev/stdout >> report.csv": the export goes where the shell's
// descriptor stands, after what the file held and what the program printed.
TEST_F(AtomicFileTest, NamedDescriptorsAreWrittenWhereTheyStand) {
  const auto appended = folder_.write("appended.csv", "earlier\n");
  const UniqueFd append_fd(::open(appended.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(append_fd.valid());
  const std::string fd_name = "/dev/fd/" + std::to_string(append_fd.get());
  // As a program does first thing, before it opens anything of its own.
  record_given_descriptors();
  write_whole(fd_name, "export\n");
  EXPECT_EQ(test::read_text_file(appended), "earlier\nexport\n");

  const auto truncated = folder_ / "truncated.csv";
  const UniqueFd out_fd(::open(truncated.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  ASSERT_TRUE(out_fd.valid());
  write_all(out_fd.get(), "own line\n", 9, "test");
  record_given_descriptors();
  write_whole("/proc/self/fd/" + std::to_string(out_fd.get()), "export\n");
  // An own link to a descriptor name counts as that name.
  fs::create_symlink(fd_name, folder_ / "via-link.csv");
  write_whole(folder_ / "via-link.csv", "again\n");
  EXPECT_EQ(test::read_text_file(truncated), "own line\nexport\n");
  EXPECT_EQ(test::read_text_file(appended), "earlier\nexport\nagain\n");
  EXPECT_TRUE(fs::is_symlink(folder_ / "via-link.csv"));

  EXPECT_THAT(refusal("/dev/fd/987"), ::testing::EndsWith("Bad file descriptor"));
  // A descriptor opened since (a database, say) is no output.
  const UniqueFd own_fd(::open(truncated.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(own_fd.valid());
  const std::string own_name = "/dev/fd/" + std::to_string(own_fd.get());
  EXPECT_EQ(refusal(own_name), "cannot write " + own_name +
                                   ": not a descriptor the program was given: Bad file descriptor");
  EXPECT_EQ(test::read_text_file(truncated), "own line\nexport\n");

  // An own FIFO that nobody reads fails at once instead of waiting.
  const auto fifo = folder_ / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(refusal(fifo), "cannot write " + fifo.string() +
                               ": no program reads the pipe: No such device or address");
}

// The message std::filesystem::create_directories gives for `folder`; ""
// when it makes it. Then the same for create_output_folders, on a twin tree.
std::string std_folders_error(const fs::path& folder) {
  try {
    fs::create_directories(folder);
  } catch (const fs::filesystem_error& error) {
    return error.what();
  }
  return "";
}

std::string output_folders_error(const fs::path& folder) {
  try {
    create_output_folders(folder);
  } catch (const fs::filesystem_error& error) {
    return error.what();
  }
  return "";
}

// Where nothing is planted, the folders are made as create_directories makes
// them, and its errors are given word for word.
TEST_F(AtomicFileTest, OutputFoldersAreMadeAsCreateDirectoriesMakesThem) {
  const auto own = folder_ / "own";
  fs::create_directories(own / "linked-to");
  fs::create_symlink("linked-to", own / "link");  // an own link in a private folder
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;  // run in each twin tree
    std::string folder;                            // relative to the tree
  };
  const std::vector<Case> cases = {
      {"new nested folders", [](const fs::path&) {}, "a/b/c"},
      {"an existing folder", [](const fs::path& tree) { fs::create_directories(tree / "a/b"); },
       "a/b"},
      {"trailing slash and dots", [](const fs::path&) {}, "a/./b/../c/"},
      {"a file in the way",
       [](const fs::path& tree) {
         fs::create_directories(tree / "a");
         std::ofstream(tree / "a/file") << "x";
       },
       "a/file"},
      {"a file above",
       [](const fs::path& tree) {
         fs::create_directories(tree / "a");
         std::ofstream(tree / "a/file") << "x";
       },
       "a/file/b/c"},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const auto& c : cases) {
    const auto twin_std = folder_ / (std::string("std-") + c.name);
    const auto twin_own = folder_ / (std::string("own-") + c.name);
    fs::create_directories(twin_std);
    fs::create_directories(twin_own);
    c.prepare(twin_std);
    c.prepare(twin_own);
    const std::string expected = std_folders_error(twin_std / c.folder);
    const std::string message = output_folders_error(twin_own / c.folder);
    EXPECT_EQ(message, expected.empty() ? ""
                                        : expected.substr(0, expected.find(" [")) + " [" +
                                              (twin_own / c.folder).string() + "]")
        << c.name;
    if (expected.empty()) {
      ASSERT_TRUE(fs::is_directory(twin_own / c.folder)) << c.name;
      EXPECT_EQ(mode_of(twin_own / c.folder) & 0777, 0777 & ~mask) << c.name;
    }
  }
  EXPECT_THROW(create_output_folders(""), fs::filesystem_error);

  // The user's own link in a folder only the user may write is followed.
  fs::permissions(own, fs::perms::owner_all);
  create_output_folders(own / "link/made/here");
  EXPECT_TRUE(fs::is_directory(own / "linked-to/made/here"));
}

// A link another user planted in a shared folder leads no folder to be made
// where it points, nor does the user's own link there, which anyone who may
// write the folder could swap.
TEST_F(AtomicFileTest, OutputFoldersAreNotMadeThroughAnotherUsersLink) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const zelvo::testing::TempFolder shared;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  const std::string victim = folder_.path().string();
  const std::string missing = (folder_ / "missing").string();
  struct Case {
    const char* name;
    const std::string* points_to;
    const char* folder;  // made below the link
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"link to a folder of root", &victim, "made/deeper",
       "belongs to another user, so it is not followed"},
      {"link to a missing folder of root", &missing, "",
       "belongs to another user, so it is not followed"},
  };
  for (const auto& c : cases) {
    const std::string link = (shared / c.name).string();
    const char* at = link.c_str();
    const char* to = c.points_to->c_str();
    ASSERT_EQ(test::as_nobody([&] { return ::symlink(to, at); }), 0) << c.name;
    const fs::path folder = fs::path(link) / c.folder;
    EXPECT_EQ(output_folders_error(folder),
              "filesystem error: cannot create directories: the symbolic link " + link + " " +
                  c.reason + ": Permission denied [" + folder.string() + "]")
        << c.name;
  }
  EXPECT_FALSE(fs::exists(folder_ / "made"));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));

  fs::create_symlink(folder_.path(), shared / "own");
  EXPECT_THAT(output_folders_error(shared / "own" / "made"),
              ::testing::HasSubstr("the symbolic link " + (shared / "own").string() +
                                   " lies in a folder other users may write"));
  EXPECT_FALSE(fs::exists(folder_ / "made"));
  // A fresh folder in the shared folder is made as usual, and its own.
  create_output_folders(shared / "fresh" / "inner");
  EXPECT_TRUE(fs::is_directory(shared / "fresh" / "inner"));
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
