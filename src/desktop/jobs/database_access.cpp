#include "desktop/jobs/database_access.hpp"

#include <cctype>

namespace zelvo::desktop {
namespace {

// The path with every byte but letters, digits, "-._~/" written as %HH, as
// SQLite's URI names read it.
std::string uri_path(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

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
  return prefix + uri_path(path.string()) + (journal_there ? "?mode=ro" : "?immutable=1");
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
