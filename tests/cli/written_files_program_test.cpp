// What the built program's exports do to the files and descriptors around
// them: a descriptor name the caller did not give, the mode and group of a
// replaced file, the longest file names, the database path under the link
// rule, and an interruption in the middle of a write or a download.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
#include "support/eventually.hpp"
#include "support/http_server.hpp"
#include "support/other_user.hpp"
#include "support/pdf_writer.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::string_view kTempPrefix = ".zelvo-tmp-";

// The names in `folder` that a write in progress or a download leaves.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(kTempPrefix) || name.starts_with("zelvo_cti_")) found.push_back(name);
  }
  return found;
}

using test::eventually;

// Whether the shell has finished writing the one line of `name`: its
// redirection makes the file before `echo` writes into it.
bool holds_line(const test::Sandbox& box, std::string_view name) {
  return box.has_file(name) && box.read_file(name).ends_with('\n');
}

// The running processes whose command line holds `text`.
std::vector<pid_t> processes_running(const std::string& text) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command;
    try {
      command = test::read_text_file(entry.path() / "cmdline");
    } catch (const std::exception&) {
      continue;  // ended meanwhile
    }
    if (command.find(text) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// A group the runner may give its files other than its own: a supplementary
// group, or nobody's for root; its own when there is none.
gid_t other_group() {
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    const gid_t group = groups[static_cast<std::size_t>(i)];
    if (group != ::getegid()) return group;
  }
  return ::geteuid() == 0 ? 65534 : ::getegid();
}

class WrittenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml", "[]\n");
    box.seed_database(R"sql(
      INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at)
        VALUES (1, 'Blog', 'https://blog.example/feed', 'https://blog.example/1', 'Loader',
                strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-2 hours'), datetime('now'));
      INSERT INTO iocs(item_id, type, value, first_seen_at)
        VALUES (1, 'ip', '185.220.101.5', datetime('now'));
    )sql");
  }

  std::vector<std::string> integrity() const { return box.query_texts("PRAGMA integrity_check"); }

  test::Sandbox box;
};

// "--out /dev/fd/3" with nothing at 3 from the caller: the program's own
// descriptors there (its database, its journal) are never written.
TEST_F(WrittenFiles, ADescriptorTheCallerDidNotGiveIsRefused) {
  for (const std::string name : {"/dev/fd/3", "/dev/fd/4", "/dev/fd/5", "/proc/self/fd/3"}) {
    const auto run =
        box.run_in_shell("exec 3>&- 4>&- 5>&-; exec \"$@\"", {"export", "--out", name});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_THAT(run.err, HasSubstr("Error: cannot write " + name +
                                   ": not a descriptor the program was given"))
        << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_EQ(integrity(), std::vector<std::string>{"ok"}) << name;
    EXPECT_EQ(box.query_int("SELECT count(*) FROM items"), 1) << name;
  }
  // One the caller opened is written where it stands.
  const auto given = box.run_in_shell("exec \"$@\" 3>given.csv", {"export", "--out", "/dev/fd/3"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.out, "[+] Exported to /dev/fd/3\n");
  EXPECT_THAT(box.read_file("given.csv"), HasSubstr(",Blog,Loader,"));
  EXPECT_EQ(integrity(), std::vector<std::string>{"ok"});
}

// Every name of a descriptor, however spelled, is judged by what the
// descriptor is open on: with nothing given at 3 and 4 the program's own
// folder and database sit there, and no exporter writes them; given by the
// caller, the same names reach the caller's file.
// One exporter per test, so that the three run side by side.
class EveryExporter : public WrittenFiles, public ::testing::WithParamInterface<std::string> {};

TEST_P(EveryExporter, JudgesEverySpellingOfADescriptorByWhatItIsOpenOn) {
  fs::create_symlink("/dev/fd", box.work_dir() / "fds");
  fs::create_symlink("/proc/self", box.work_dir() / "me");
  fs::create_symlink("/proc", box.work_dir() / "processes");
  // $$ is the program's own process id: the shell execs it.
  const std::vector<std::string> spellings = {
      "/dev/fd/N",
      "/dev//fd/N",
      "/dev/./fd/N",
      "/dev/fd/N/",
      "/proc/self/fd/N",
      "/proc/thread-self/fd/N",
      "/proc/$$/fd/N",
      "/proc/$$/task/$$/fd/N",
      "/proc/self/../self/fd/N",
      "fds/N",
      "me/fd/N",
      "processes/self/fd/N",
  };
  const auto spelled = [](std::string spelling, char fd) {
    spelling[spelling.find('N')] = fd;
    return spelling;
  };
  const std::string& command = GetParam();
  for (const std::string& spelling : spellings) {
    // 4 is the database; 3, its folder, only as "/dev/fd/3" itself.
    for (const char fd : {'3', '4'}) {
      if (fd == '3' && spelling != spellings.front()) continue;
      const std::string out = spelled(spelling, fd);
      const auto run =
          box.run_in_shell("exec 3>&- 4>&- 5>&-; exec \"$@\" --out \"" + out + "\"", {command});
      EXPECT_EQ(run.status, 1) << command << " " << out << run.out << run.err;
      EXPECT_THAT(run.err, HasSubstr("Error: ")) << command << " " << out;
      EXPECT_EQ(integrity(), std::vector<std::string>{"ok"}) << command << " " << out;
      EXPECT_EQ(box.query_int("SELECT count(*) FROM iocs"), 1) << command << " " << out;
    }
    // With a trailing slash the name is a folder's, which export-stix
    // makes first and cannot: refused too, by another road.
    if (spelling.ends_with('/') && command == "export-stix") continue;
    const std::string out = spelled(spelling, '3');
    const auto given = box.run_in_shell("exec \"$@\" --out \"" + out + "\" 3>given.out", {command});
    EXPECT_EQ(given.status, 0) << command << " " << out << given.err;
    EXPECT_THAT(box.read_file("given.out"), HasSubstr(command == "export"        ? "Loader"
                                                      : command == "export-iocs" ? "185."
                                                                                 : "\"bundle\""))
        << command << " " << out;
    box.write_file("given.out", "");
  }
  EXPECT_EQ(integrity(), std::vector<std::string>{"ok"});
}

INSTANTIATE_TEST_SUITE_P(WrittenFiles, EveryExporter,
                         ::testing::Values("export", "export-iocs", "export-stix"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// --out naming the database by any of its names is refused before a byte is
// written; so is a name of its companion files.
TEST_F(WrittenFiles, AnOutputNamingTheDatabaseIsRefused) {
  fs::create_symlink("ti.db", box.work_dir() / "alias.db");
  for (const std::string command : {"export", "export-iocs", "export-stix"}) {
    for (const std::string out : {"ti.db", "./ti.db", "alias.db", "../work/ti.db", "ti.db-wal"}) {
      const auto run = box.run({command, "--out", out});
      EXPECT_EQ(run.status, 1) << command << " " << out;
      EXPECT_THAT(run.err, HasSubstr("Error: cannot write " + out +
                                     ": it is the program's database or one of its companion "
                                     "files"))
          << command << " " << out << run.err;
      EXPECT_EQ(integrity(), std::vector<std::string>{"ok"}) << command << " " << out;
      EXPECT_EQ(box.query_int("SELECT count(*) FROM items"), 1) << command << " " << out;
    }
  }
}

// Every exporter replaces a private file of another group with a file just
// as private, of the same group; a new file gets the umask's mode.
TEST_F(WrittenFiles, EveryExporterKeepsTheModeAndGroupOfTheFileItReplaces) {
  const gid_t group = other_group();
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::vector<std::vector<std::string>> exporters = {
      {"export"},
      {"export-iocs"},
      {"export-iocs-csv"},
      {"export-stix"},
      {"export-artifacts", "--kind", "yara"},
  };
  for (const auto& exporter : exporters) {
    const std::string& command = exporter.front();
    const fs::path kept = box.write_file(command + ".old", "old\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    ASSERT_EQ(::chown(kept.c_str(), static_cast<uid_t>(-1), group), 0);
    for (const fs::path& out : {kept, box.work_dir() / (command + ".new")}) {
      std::vector<std::string> args = exporter;
      args.insert(args.end(), {"--out", out.string()});
      const auto run = box.run(args);
      ASSERT_EQ(run.status, 0) << command << run.err;
      struct stat info {};
      ASSERT_EQ(::stat(out.c_str(), &info), 0) << command;
      if (out == kept) {
        EXPECT_EQ(info.st_mode & 07777, 0600u) << command;
        EXPECT_EQ(info.st_gid, group) << command;
        EXPECT_NE(test::read_text_file(out), "old\n") << command;
      } else {
        EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << command;
      }
    }
  }
  EXPECT_EQ(leftovers(box.work_dir()), std::vector<std::string>{});
}

// The temporary file's name does not grow with the target's.
TEST_F(WrittenFiles, TheLongestFileNamesAreWritten) {
  for (const std::size_t length : {250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".csv";
    const auto run = box.run({"export-iocs", "--out", name});
    ASSERT_EQ(run.status, 0) << length << run.err;
    EXPECT_THAT(box.read_file(name), HasSubstr("ip,185.220.101.5,Blog,")) << length;
  }
}

// In a folder everyone may write, nobody's link named like the database
// leads nowhere: no database is made where it points, none is opened.
TEST_F(WrittenFiles, ADatabaseLinkAnotherUserPlantedIsRefused) {
  if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
  const testing::TempFolder shared;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  const testing::TempFolder own;
  const std::string link = (shared / "ti.db").string();
  const std::string target = (own / "ti.db").string();
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(target.c_str(), link.c_str()); }), 0);
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"stats"}, std::vector<std::string>{"export"}}) {
    std::vector<std::string> args = {"--db", link};
    args.insert(args.end(), command.begin(), command.end());
    const auto run = box.run(args);
    EXPECT_EQ(run.status, 1) << command.front();
    EXPECT_THAT(run.err, HasSubstr("the symbolic link " + link +
                                   " belongs to another user, so it is not followed"))
        << command.front() << run.err;
    EXPECT_FALSE(fs::exists(target)) << command.front();
  }
  // A link of nobody named like the database's journal is refused the same way.
  const std::string wal = (shared / "fresh.db-wal").string();
  const std::string wal_target = (own / "wal").string();
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(wal_target.c_str(), wal.c_str()); }), 0);
  const auto journal = box.run({"--db", (shared / "fresh.db").string(), "stats"});
  EXPECT_EQ(journal.status, 1);
  EXPECT_THAT(journal.err, HasSubstr("the symbolic link " + wal + " belongs to another user"));
  EXPECT_FALSE(fs::exists(wal_target));
}

// A database of another user's, and files another user put beside ours, in
// a folder everyone may write.
class SharedFolder : public WrittenFiles {
 protected:
  void SetUp() override {
    if (!test::can_act_as_nobody()) GTEST_SKIP() << test::kNeedsRoot;
    WrittenFiles::SetUp();
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  }

  // Makes `name` in the shared folder a copy of the working folder's
  // database, of nobody's.
  fs::path plant_database(const std::string& name) const {
    const fs::path planted = shared / name;
    fs::copy_file(box.work_dir() / "ti.db", planted);
    if (::chown(planted.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown " << planted;
    return planted;
  }

  const testing::TempFolder shared;
};

// A WAL of nobody's beside our database (here one that adds an indicator) is
// never replayed: the database is not opened.
TEST_F(SharedFolder, AnotherUsersWalIsNeverReplayed) {
  const fs::path database = shared / "ti.db";
  fs::copy_file(box.work_dir() / "ti.db", database);
  {
    // The WAL of a copy of the same database, with one indicator more.
    const fs::path copy = box.work_dir() / "copy.db";
    fs::copy_file(database, copy);
    db::Connection conn = db::Connection::open(copy);
    conn.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    conn.exec("INSERT INTO iocs(item_id, type, value) VALUES (1, 'domain', 'planted.example')");
    fs::copy_file(box.work_dir() / "copy.db-wal", shared / "ti.db-wal");
  }
  ASSERT_EQ(::chown((shared / "ti.db-wal").c_str(), 65534, 65534), 0);
  for (const std::string command : {"stats", "export-iocs"}) {
    const auto run = box.run({"--db", database.string(), command});
    EXPECT_EQ(run.status, 1) << command;
    EXPECT_THAT(run.err, HasSubstr((shared / "ti.db-wal").string() +
                                   " belongs to another user and lies in a folder other users "
                                   "may write"))
        << command << run.err;
  }
  fs::remove(shared / "ti.db-wal");
  db::Connection conn = db::Connection::open(database);
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM iocs"), 1);
}

// A database of nobody's is never written, nor opened.
TEST_F(SharedFolder, AnotherUsersDatabaseIsNeverWritten) {
  const fs::path database = plant_database("ti.db");
  const std::string before = test::read_text_file(database);
  const auto run = box.run({"--db", database.string(), "ioc-add", "evil.example", "domain", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr(database.string() +
                                 " belongs to another user and lies in a folder other users may "
                                 "write"));
  EXPECT_EQ(test::read_text_file(database), before);
  EXPECT_FALSE(fs::exists(shared / "ti.db-wal"));
  EXPECT_FALSE(fs::exists(shared / "ti.db-journal"));
}

// A URI name is walked by its path: nobody's link is not followed there
// either, and nothing is made where it points.
TEST_F(SharedFolder, AUriNameBehindAPlantedLinkIsRefused) {
  const testing::TempFolder own;
  const std::string link = (shared / "ti.db").string();
  const std::string target = (own / "ti.db").string();
  ASSERT_EQ(test::as_nobody([&] { return ::symlink(target.c_str(), link.c_str()); }), 0);
  for (const std::string& name : {"file:" + link, "file://" + link, "file:" + link + "?mode=rwc"}) {
    const auto run = box.run({"--db", name, "stats"});
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_THAT(run.err, HasSubstr("the symbolic link " + link +
                                   " belongs to another user, so it is not followed"))
        << name << run.err;
    EXPECT_FALSE(fs::exists(target)) << name;
  }
}

// SIGTERM while an export is being written: the program ends with 143 and
// takes its temporary file with it; the old file stays.
TEST_F(WrittenFiles, ATerminatedExportLeavesNoTemporaryFile) {
  box.seed_database(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 200000)
    INSERT INTO items(id, source, source_url, item_url, title, published_at, first_seen_at, summary)
      SELECT i, 'Bulk', 'https://bulk.example/feed', 'https://bulk.example/' || i, 'Item ' || i,
             strftime('%Y-%m-%dT%H:%M:%S+00:00', 'now', '-1 hours'), datetime('now'),
             printf('%.200c', 'x') FROM n;
  )sql");
  box.write_file("out.csv", "old\n");
  // The run is stopped once its temporary file is there; a run that ended
  // first (it cannot, with this much to write, on any machine seen) says so.
  const auto run = box.run_in_shell(
      "\"$@\" & pid=$!\n"
      "while :; do\n"
      "  set -- .zelvo-tmp-*\n"
      "  if [ -e \"$1\" ]; then kill -TERM $pid; break; fi\n"
      "  kill -0 $pid 2>/dev/null || { echo ended-first; break; }\n"
      "done\n"
      "wait $pid; echo \"status=$?\"\n",
      {"export", "--out", "out.csv", "--limit", "1000000"});
  ASSERT_THAT(run.out, ::testing::Not(HasSubstr("ended-first"))) << run.err;
  EXPECT_THAT(run.out, HasSubstr("status=143")) << run.err;
  EXPECT_EQ(leftovers(box.work_dir()), std::vector<std::string>{});
  EXPECT_EQ(box.read_file("out.csv"), "old\n");
  EXPECT_EQ(integrity(), std::vector<std::string>{"ok"});
}

// SIGTERM while a report is still downloading: status 143, no downloaded
// report left in the temporary folder, no text reader left running.
TEST_F(WrittenFiles, ATerminatedDownloadLeavesNoFileAndNoChild) {
  test::HttpServer server;
  server.answer("/stall.pdf", {.body = test::text_pdf({{"Report"}}),
                               .content_type = "application/pdf",
                               .delay = std::chrono::minutes(10)});
  const fs::path temp = box.root() / "tmp";
  fs::create_directories(temp);
  box.set_env("TMPDIR", temp.string());
  auto finished = std::async(std::launch::async, [&] {
    return box.run_in_shell("\"$@\" & echo $! > run.pid; wait $!; echo \"status=$?\"",
                            {"ingest-pdf-url", "--url", server.url("/stall.pdf")});
  });
  ASSERT_TRUE(eventually([&] { return !server.requests_to("/stall.pdf").empty(); }));
  ASSERT_TRUE(eventually([&] { return holds_line(box, "run.pid"); }));
  const pid_t pid = std::stoi(box.read_file("run.pid"));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const auto run = finished.get();
  EXPECT_THAT(run.out, HasSubstr("status=143")) << run.err;
  EXPECT_EQ(leftovers(temp), std::vector<std::string>{});
  EXPECT_EQ(processes_running(box.program().string()), std::vector<pid_t>{});
}

// A text reader whose program is killed outright ends with it: here it
// waits on a pipe nobody writes, which it would do until its time ran out.
TEST_F(WrittenFiles, ThePdfTextReaderEndsWithItsParent) {
  const fs::path fifo = box.work_dir() / "stall.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto finished = std::async(std::launch::async, [&] {
    return box.run_in_shell(
        "(\"$@\" --internal-pdf-text 600 none stall.pdf & echo $! > reader.pid; wait) &\n"
        "echo $! > parent.pid; wait",
        {});
  });
  ASSERT_TRUE(
      eventually([&] { return holds_line(box, "reader.pid") && holds_line(box, "parent.pid"); }));
  const std::string reader = std::to_string(std::stoi(box.read_file("reader.pid")));
  const fs::path wchan = fs::path("/proc") / reader / "wchan";
  // Past its start once it waits to open the pipe.
  ASSERT_TRUE(eventually([&] {
    try {
      return test::read_text_file(wchan) == "wait_for_partner";
    } catch (const std::exception&) {
      return false;
    }
  })) << "the reader never opened the pipe";
  ASSERT_EQ(::kill(std::stoi(box.read_file("parent.pid")), SIGKILL), 0);
  finished.get();
  EXPECT_TRUE(eventually([&] { return processes_running(box.program().string()).empty(); }));
}

}  // namespace
}  // namespace zelvo
