#include "desktop/jobs/database_access.hpp"

#include "common/platform/posix_file.hpp"

namespace zelvo::desktop {

std::string read_only_uri(const std::filesystem::path& path) {
  std::filesystem::path journal = path;
  journal += "-wal";
  std::error_code error;
  const bool journal_there = std::filesystem::exists(journal, error);
  // An absolute path follows an empty authority ("file:///data/ti.db"), so
  // that a path beginning with two slashes is never read as a host.
  const std::string prefix = path.is_absolute() ? "file://" : "file:";
  return prefix + db::uri_path(path.string()) + (journal_there ? "?mode=ro" : "?immutable=1");
}

db::Connection open_without_trace(const std::filesystem::path& path) {
  return db::Connection::open_read_only(read_only_uri(path));
}

db::Connection open_for_reading(const std::filesystem::path& path) {
  if (platform::why_not_writable(path)) return open_without_trace(path);
  return db::Connection::open_read_only(path);
}

}  // namespace zelvo::desktop
