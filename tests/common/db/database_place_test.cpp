// The database path walked like an output's: a folder swapped for a link
// to another user's folder while databases are opened never leads a file
// there. The files of a database trusted by their owners as the kernel
// trusts files in shared folders; a companion with a second hard link, a URI
// that chooses SQLite's file layer and a system without /proc refused; a
// connection whose file was removed never touches the files of the database
// made at its path.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/db/database.hpp"
#include "support/db_queries.hpp"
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

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;
constexpr uid_t kBin = 2;

using ::testing::HasSubstr;

// A database of one table with two rows, in rollback mode.
void make_database(const fs::path& path) {
  Connection conn = Connection::open(path);
  conn.exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2)");
}

void give(const fs::path& path, uid_t owner, mode_t mode) {
  if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), mode) != 0) {
    ADD_FAILURE() << "cannot give " << path << " to " << owner;
  }
}

// The rows of t as the connection `open` makes of `name` sees them, or why
// it failed.
std::string rows_seen(const std::string& name, Connection (*open)(const fs::path&)) {
  try {
    Connection conn = open(name);
    return std::to_string(testing::query_int(conn, "SELECT count(*) FROM t"));
  } catch (const std::exception& error) {
    return error.what();
  }
}

// A folder the users below can reach.
class OpenTop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::can_act_as_nobody() || !test::can_act_as("daemon")) {
      GTEST_SKIP() << test::kNeedsRoot;
    }
    fs::permissions(top_.path(), static_cast<fs::perms>(0755));
  }

  // A folder of `owner` with `mode` in the open top.
  fs::path folder_of(const std::string& name, uid_t owner, mode_t mode) const {
    const fs::path folder = top_ / name;
    fs::create_directory(folder);
    give(folder, owner, mode);
    return folder;
  }

  testing::TempFolder top_;
};

// A service account (nobody) writes its database in its own folder (0755);
// root, another user (daemon) asking for read-only access, and the URIs the
// desktop console reads with ("?mode=ro" beside a WAL, "?immutable=1"
// without one) all read what it wrote, its WAL included, while it writes.
TEST_F(OpenTop, AServiceAccountsDatabaseIsReadBesideItsWriter) {
  const fs::path folder = folder_of("service", kNobody, 0755);
  const std::string db = (folder / "ti.db").string();
  std::optional<Connection> conn;
  test::StepsAsNobody writer({[&] {
                                conn.emplace(Connection::open(db));
                                conn->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
                                conn->exec("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2)");
                              },
                              [&] { conn->exec("INSERT INTO t VALUES (3)"); }});
  ASSERT_TRUE(fs::exists(db + "-wal"));
  const std::string read_only = "file:" + uri_path(db) + "?mode=ro";
  Connection by_root = Connection::open(db);
  EXPECT_EQ(testing::query_int(by_root, "SELECT count(*) FROM t"), 2);
  const auto by_daemon = [&](Connection (*open)(const fs::path&), const std::string& name) {
    return test::as_user("daemon", [&] { return rows_seen(name, open); }).value_or("no child");
  };
  EXPECT_EQ(by_daemon(&Connection::open, read_only), "2");
  EXPECT_EQ(by_daemon(&Connection::open_read_only, read_only), "2");
  EXPECT_EQ(rows_seen(read_only, &Connection::open_read_only), "2");
  ASSERT_TRUE(writer.next());
  EXPECT_EQ(testing::query_int(by_root, "SELECT count(*) FROM t"), 3);
  EXPECT_EQ(by_daemon(&Connection::open_read_only, read_only), "3");
  EXPECT_TRUE(writer.finish());
  by_root = Connection::open(":memory:");  // the last connection folds the WAL in
  EXPECT_FALSE(fs::exists(db + "-wal"));
  EXPECT_EQ(by_daemon(&Connection::open_read_only, "file:" + uri_path(db) + "?immutable=1"), "3");
  struct stat file {};
  ASSERT_EQ(::stat(db.c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, kNobody);
}

// As daemon: a file of the database is used when it belongs to daemon, to
// root or to the folder's owner; in a folder anyone may write with the sticky
// bit, only when it belongs to daemon or the folder's owner. Every refusal
// names the file, its owner, the folder's owner and mode, and what to do.
TEST_F(OpenTop, FilesOfTheDatabaseAreTrustedByTheirOwnersAsTheKernelTrustsThem) {
  const testing::TempFolder source;
  make_database(source / "ti.db");
  struct Case {
    const char* name;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t file_owner;
    std::vector<std::string> refusal;  // empty when the file is used
  };
  const std::vector<Case> cases = {
      {"own_file_in_tmp", 0, 01777, kDaemon, {}},
      {"roots_file_in_tmp", 0, 01777, 0, {}},
      {"service_file_in_its_folder", kNobody, 0755, kNobody, {}},
      {"roots_file_in_a_service_folder", kNobody, 0755, 0, {}},
      {"owners_file_in_its_shared_folder", kNobody, 0777, kNobody, {}},
      {"another_users_file_in_tmp",
       0,
       01777,
       kNobody,
       {" belongs to another user and lies in a folder other users may write (the file belongs "
        "to nobody (uid 65534); its folder belongs to root (uid 0) and has mode 1777); in such a "
        "folder only your own files and those of the folder's owner are used, so it is not used "
        "as a file of the database: remove it if it is not the database's own, or keep the "
        "database in a folder that only its owner may write"}},
      {"another_users_file_in_a_group_folder",
       0,
       0775,
       kNobody,
       {" belongs to another user and lies in a folder other users may write (the file belongs "
        "to nobody (uid 65534); its folder belongs to root (uid 0) and has mode 0775), so it is "
        "not used"}},
      {"roots_file_in_a_shared_sticky_folder",
       kNobody,
       01777,
       0,
       {" belongs to another user and lies in a folder other users may write (the file belongs "
        "to root (uid 0); its folder belongs to nobody (uid 65534) and has mode 1777); in such a "
        "folder only your own files"}},
      {"roots_file_in_a_sticky_group_folder",
       kNobody,
       03775,
       0,
       {" belongs to another user and lies in a folder other users may write (the file belongs "
        "to root (uid 0); its folder belongs to nobody (uid 65534) and has mode 3775); in such a "
        "folder only your own files"}},
      {"a_third_users_file_in_a_service_folder",
       kNobody,
       0755,
       kBin,
       {" belongs to another user than its folder's owner (the file belongs to bin (uid 2); its "
        "folder belongs to nobody (uid 65534) and has mode 0755), so it is not used as a file of "
        "the database: have it removed or given to the folder's owner, or open a copy of the "
        "database kept in a folder of your own"}},
  };
  for (const Case& one : cases) {
    const fs::path folder = folder_of(one.name, one.folder_owner, one.folder_mode);
    for (const std::string companion : {"", "-journal"}) {
      const fs::path db = folder / ("ti" + companion + ".db");
      fs::copy_file(source / "ti.db", db);
      give(db, one.folder_owner, 0644);
      const fs::path file = companion.empty() ? db : fs::path(db.string() + companion);
      if (!companion.empty()) test::write_text_file(file.string(), "");
      give(file, one.file_owner, 0666);
      const std::string seen = test::as_user("daemon", [&] {
                                 return rows_seen(db.string(), &Connection::open_read_only);
                               }).value_or("no child");
      if (one.refusal.empty()) {
        EXPECT_EQ(seen, "2") << one.name << companion;
        continue;
      }
      for (const std::string& words : one.refusal) {
        EXPECT_THAT(seen, HasSubstr(file.string() + words)) << one.name << companion;
      }
    }
  }
}

// SQLite never links a -wal, -shm or -journal file: one with a second name
// (here a hard link to a file of root's, in a folder anyone may write) is
// refused whoever owns it, and the file it is linked to stays as it was.
TEST(DatabaseFiles, ACompanionWithASecondHardLinkIsRefused) {
  const testing::TempFolder shared;
  const testing::TempFolder own;
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  make_database(shared / "ti.db");
  const fs::path precious = own.write("precious.txt", "keep me");
  for (const std::string suffix : {"-wal", "-journal", "-shm"}) {
    const fs::path companion = shared.path().string() + "/ti.db" + suffix;
    ASSERT_EQ(::link(precious.c_str(), companion.c_str()), 0) << suffix;
    try {
      Connection conn = Connection::open(shared / "ti.db");
      conn.exec("PRAGMA journal_mode=WAL; INSERT INTO t VALUES (3)");
      ADD_FAILURE() << "opened beside a linked " << suffix;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr(companion.string() + " has 2 hard links (the file "
                                                               "belongs to "))
          << suffix;
      EXPECT_THAT(error.what(),
                  HasSubstr("): SQLite never links a -wal, -shm or -journal file, "
                            "so its other name may be any file, which the "
                            "database's writes would change; remove " +
                            companion.string() + " when no program has the database open"));
    }
    EXPECT_EQ(test::read_text_file(precious.string()), "keep me") << suffix;
    fs::remove(companion);
  }
  Connection conn = Connection::open(shared / "ti.db");
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM t"), 2);
}

// A database in rollback mode in a folder anyone may write (1777), beside a
// -wal another user (nobody, when this process may act as it) planted.
struct PlantedLog {
  PlantedLog() {
    fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
    make_database(db);
    before = test::read_text_file(db.string());
    test::write_text_file(wal.string(), "planted");
    if (test::can_act_as_nobody()) give(wal, kNobody, 0666);
  }
  testing::TempFolder shared;
  fs::path db = shared / "ti.db";
  fs::path wal = db.string() + "-wal";
  std::string before;
};

// A URI name that would choose SQLite's file layer, however its parameter is
// spelled, is refused before a file is touched: a -wal another user planted
// in a folder anyone may write is not replayed, and the database stays as it
// was.
TEST(DatabaseFiles, AUriThatChoosesAFileLayerIsRefused) {
  const PlantedLog planted;
  const fs::path& db = planted.db;
  const fs::path& wal = planted.wal;
  const std::string& before = planted.before;
  const std::string path = uri_path(db.string());
  const std::vector<std::pair<std::string, std::string>> queries = {
      {"?vfs=unix", "vfs=unix"},
      {"?vfs=unix-none", "vfs=unix-none"},
      {"?vfs=unix-dotfile", "vfs=unix-dotfile"},
      {"?vfs=unix-excl", "vfs=unix-excl"},
      {"?vfs=memdb", "vfs=memdb"},
      {"?vfs=zelvo-pinned", "vfs=zelvo-pinned"},
      {"?mode=rw&vfs=unix", "vfs=unix"},
      {"?v%66s=unix", "v%66s=unix"},
      {"?%76%66%73=unix-none", "%76%66%73=unix-none"},
      {"?vfs%00x=unix", "vfs%00x=unix"},
      {"?vfs", "vfs"}};
  for (const auto& [query, parameter] : queries) {
    for (const std::string& name : {"file:" + path + query, "file://" + path + query,
                                    "file://localhost" + path + query + "#part"}) {
      try {
        Connection conn = Connection::open(name);
        conn.exec("INSERT INTO t VALUES (3)");
        ADD_FAILURE() << "opened " << name;
      } catch (const Error& error) {
        EXPECT_EQ(error.code(), SQLITE_CANTOPEN) << name;
        EXPECT_EQ(error.what(),
                  "cannot open " + name + ": the URI parameter \"" + parameter +
                      "\" is not accepted: it would choose SQLite's file layer, and the "
                      "database's files are opened only through the program's own, which checks "
                      "them; remove the parameter");
      }
    }
  }
  EXPECT_EQ(test::read_text_file(db.string()), before);
  EXPECT_EQ(test::read_text_file(wal.string()), "planted");
  EXPECT_EQ(uri_vfs_parameter("file:" + path + "?mode=ro&cache=shared"), std::nullopt);
  EXPECT_EQ(uri_vfs_parameter(db.string() + "?vfs=unix"), std::nullopt);  // a plain path
  EXPECT_EQ(uri_vfs_parameter("file:" + path + "?mode=rw&vfs=unix"), "vfs=unix");
}

// A URI name is a database in memory only when SQLite makes it one: its
// last "mode" parameter, decoded, is "memory". Every other spelling that
// holds the text reaches the file through the checks: a -wal another user
// planted in a folder anyone may write is refused, never replayed, and the
// database stays as it was.
TEST(DatabaseFiles, OnlyAUriWhoseModeIsMemoryOpensADatabaseInMemory) {
  const PlantedLog planted;
  const fs::path& db = planted.db;
  const fs::path& wal = planted.wal;
  const std::string& before = planted.before;
  const std::string path = uri_path(db.string());
  for (const std::string query :
       {"?zmode=memory", "?x=mode=memory", "?mode=rwc&note=mode=memory", "?mode=memory&mode=rwc",
        "?mode%00=memory&mode=rw", "?mode=memoryx", "?%6Dode=rw&x%3Dmode=memory"}) {
    const std::string name = "file:" + path + query;
    try {
      Connection conn = Connection::open(name);
      conn.exec("INSERT INTO t VALUES (3)");
      if (test::can_act_as_nobody()) ADD_FAILURE() << "wrote beside another user's log: " << name;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("disk I/O"))) << name;
    }
    EXPECT_EQ(test::read_text_file(db.string()), before) << name;
    EXPECT_EQ(test::read_text_file(wal.string()), "planted") << name;
  }
  for (const std::string query : {"?mode=memory", "?mo%64e=mem%6Fry", "?mode=rw&mode=memory",
                                  "?mode=memory%00x&cache=shared"}) {
    Connection conn = Connection::open("file:" + path + query);
    conn.exec("CREATE TABLE m(x); INSERT INTO m VALUES (1)");
    EXPECT_EQ(testing::query_texts(conn, "SELECT file FROM pragma_database_list"),
              std::vector<std::string>{""})
        << query;
    EXPECT_EQ(test::read_text_file(db.string()), before) << query;
  }
}

// A "modeof" parameter names the file whose owner and mode a new database
// takes; one that names a missing file is named in the error.
TEST(DatabaseFiles, AModeofNamingAMissingFileIsNamed) {
  const testing::TempFolder folder;
  const std::string missing = (folder / "no-such-file").string();
  for (const bool exists : {false, true}) {
    if (exists) make_database(folder / "ti.db");
    try {
      Connection::open("file:" + uri_path((folder / "ti.db").string()) + "?modeof=" + missing);
      ADD_FAILURE() << "opened";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("the file " + missing +
                                          " that the URI parameter \"modeof\" names cannot be "
                                          "read (No such file or directory)"));
    }
  }
  make_database(folder / "model.db");
  Connection conn = Connection::open("file:" + uri_path((folder / "ti.db").string()) +
                                     "?modeof=" + uri_path((folder / "model.db").string()));
  EXPECT_EQ(testing::query_int(conn, "SELECT count(*) FROM t"), 2);
}

// In WAL mode with rows only in the log: the database is moved aside while a
// connection still writes it, and a backup is restored at its path (or
// nothing). No connection opens the path while the moved database's log is
// there; the moved file gets every committed row once its connection closes,
// the backup keeps its own, and each file is whole. Then the path opens.
TEST(DatabaseFiles, ADatabaseMovedWhileInUseKeepsItsRowsAndLeavesThePathsFileAlone) {
  for (const bool restored : {true, false}) {
    const testing::TempFolder folder;
    const fs::path db = folder / "ti.db";
    const fs::path moved = folder / "old.db";
    make_database(folder / "backup.db");
    std::optional<Connection> writer(Connection::open(db));
    writer->exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    writer->exec("CREATE TABLE n(x); INSERT INTO n VALUES (1), (2)");
    fs::rename(db, moved);
    if (restored) fs::copy_file(folder / "backup.db", db);
    for (Connection (*open)(const fs::path&) : {&Connection::open, &Connection::open_existing}) {
      try {
        Connection other = open(db);
        testing::query_int(other, "SELECT count(*) FROM sqlite_schema");
        ADD_FAILURE() << "opened beside the moved database's log";
      } catch (const Error& error) {
        if (!restored && open == &Connection::open_existing) continue;
        EXPECT_THAT(error.what(), HasSubstr("the database ti.db was moved, removed or replaced "
                                            "during the run while this program still used it"));
        EXPECT_THAT(error.what(), HasSubstr("run again"));
      }
    }
    EXPECT_EQ(fs::exists(db), restored);
    writer->exec("INSERT INTO n VALUES (3)");
    EXPECT_TRUE(database_moved(*writer));
    EXPECT_THROW(check_database_in_place(*writer), Error);
    writer.reset();
    for (const fs::path& file : {moved, db}) {
      if (!fs::exists(file)) continue;
      Connection reader = Connection::open_existing(file);
      EXPECT_EQ(testing::query_texts(reader, "PRAGMA integrity_check"),
                std::vector<std::string>{"ok"});
    }
    Connection old = Connection::open_existing(moved);
    EXPECT_EQ(testing::query_int(old, "SELECT sum(x) FROM n"), 6) << restored;
    if (!restored) continue;
    Connection backup = Connection::open_existing(db);
    EXPECT_EQ(testing::query_int(backup, "SELECT count(*) FROM t"), 2);
    EXPECT_EQ(testing::query_int(backup, "SELECT count(*) FROM sqlite_schema WHERE name = 'n'"), 0);
  }
}

// A statement whose journal the file layer refuses says why, not only that
// SQLite could not open a file: here the first write of a database made at
// a path whose moved predecessor left its persistent journal there.
TEST(DatabaseFiles, AStatementTheFileLayerRefusesSaysWhy) {
  const testing::TempFolder folder;
  const fs::path db = folder / "ti.db";
  {
    Connection moved = Connection::open(db);
    moved.exec("PRAGMA journal_mode=PERSIST; CREATE TABLE n(x); INSERT INTO n VALUES (1)");
    fs::rename(db, folder / "old.db");
  }
  Connection made = Connection::open(db);
  for (const bool prepared : {false, true}) {
    try {
      if (prepared) {
        made.prepare("CREATE TABLE m(x)").run();
      } else {
        made.exec("CREATE TABLE m(x)");
      }
      ADD_FAILURE() << "wrote through another database's journal";
    } catch (const Error& error) {
      EXPECT_EQ(error.code() & 0xff, SQLITE_CANTOPEN);
      EXPECT_THAT(error.what(), HasSubstr("the database ti.db was moved, removed or replaced "
                                          "during the run while this program still used it, and "
                                          "its files ti.db-journal are still at their names"));
    }
  }
  Connection old = Connection::open_existing(folder / "old.db");
  EXPECT_EQ(testing::query_int(old, "SELECT sum(x) FROM n"), 1);
}

// Without /proc, through which the files are opened, no database opens, and
// the error says that /proc is what is missing.
TEST(DatabaseFiles, WithoutProcTheErrorNamesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace without /proc needs root";
  const testing::TempFolder folder;
  const std::string db = (folder / "ti.db").string();
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      ::_exit(3);
    }
    std::string said = "opened";
    try {
      Connection::open(db);
    } catch (const Error& error) {
      said = error.what();
    }
    const bool sent =
        ::write(channel[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string said;
  char buffer[1024];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "no mount namespace without /proc can be made here (unshare or mount refused)";
  }
  EXPECT_THAT(said, ::testing::StartsWith(
                        "cannot open " + db +
                        ": /proc is not mounted, and the database's files are opened through "
                        "/proc/self/fd; mount it (mount -t proc proc /proc) and run again"));
  EXPECT_FALSE(fs::exists(db));
}

// A connection whose database was removed, or replaced by another file,
// never uses the files of the database that is at the path afterwards: that
// database's WAL and shared-memory index stay its own (in this process its
// index is not mapped anew and cut short under it) and its rows stay whole,
// whatever the old connection tries.
TEST(DatabaseFiles, AConnectionToAFileNoLongerAtItsPathLeavesTheNewOnesFilesAlone) {
  for (const bool replaced : {false, true}) {
    const testing::TempFolder folder;
    const fs::path db = folder / "ti.db";
    make_database(db);
    Connection old = Connection::open(db);
    EXPECT_EQ(testing::query_int(old, "SELECT count(*) FROM t"), 2);
    if (replaced) {
      make_database(folder / "other.db");
      fs::rename(folder / "other.db", db);
    } else {
      fs::remove(db);
    }
    Connection fresh = Connection::open(db);
    fresh.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fresh.exec("CREATE TABLE IF NOT EXISTS n(x); INSERT INTO n VALUES (7)");
    for (const char* sql : {"SELECT count(*) FROM t", "INSERT INTO t VALUES (3)",
                            "PRAGMA journal_mode=WAL", "INSERT INTO t VALUES (4)"}) {
      try {
        old.exec(sql);
      } catch (const Error&) {
        // Refused: its companions' names are the new database's.
      }
    }
    old = Connection::open(":memory:");  // closing it neither folds nor deletes the new WAL
    EXPECT_TRUE(fs::exists(db.string() + "-wal")) << replaced;
    fresh.exec("INSERT INTO n VALUES (8)");
    Connection reader = Connection::open(db);
    EXPECT_EQ(testing::query_int(reader, "SELECT sum(x) FROM n"), 15) << replaced;
    EXPECT_EQ(testing::query_int(reader, "SELECT count(*) FROM sqlite_schema WHERE name = 't'"),
              replaced ? 1 : 0);
    auto check = reader.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column_text(0), "ok") << replaced;
  }
}

}  // namespace
}  // namespace zelvo::db
