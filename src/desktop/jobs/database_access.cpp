#include "desktop/jobs/database_access.hpp"

#include "common/platform/posix_file.hpp"

namespace zelvo::desktop {
namespace {

std::filesystem::path journal_of(const std::filesystem::path& path) {
  std::filesystem::path journal = path;
  journal += "-wal";
  return journal;
}

}  // namespace

std::string read_only_uri(const std::filesystem::path& path) {
  const auto journal = journal_of(path);
  std::error_code error;
  const bool journal_there = std::filesystem::exists(journal, error);
  // An absolute path follows an empty authority ("file:///data/ti.db"), so
  // that a path beginning with two slashes is never read as a host.
  const std::string prefix = path.is_absolute() ? "file://" : "file:";
  return prefix + db::uri_path(path.string()) + (journal_there ? "?mode=ro" : "?immutable=1");
}

DatabaseStamp database_stamp(const std::filesystem::path& path) {
  return {.file = platform::file_state(path), .journal = platform::file_state(journal_of(path))};
}

db::Connection open_without_trace(const std::filesystem::path& path) {
  return db::Connection::open_read_only(read_only_uri(path));
}

db::Connection open_for_reading(const std::filesystem::path& path) {
  if (platform::why_not_writable(path)) return open_without_trace(path);
  return db::Connection::open_read_only(path);
}

}  // namespace zelvo::desktop
