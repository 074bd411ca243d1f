#include "extract/artifact_export.hpp"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/platform/posix_file.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kFlushBytes = 64 * 1024;

// An output file written through a buffer. Whatever was buffered is written
// out also when an error ends the export, so completed lines stay.
class LineFile {
 public:
  explicit LineFile(const std::filesystem::path& path) : what_(path.string()) {
    fd_ = platform::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_.valid()) platform::throw_errno(what_);
  }
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() {
    if (!fd_.valid()) return;
    try {
      flush();
    } catch (...) {
      // The export already failed; the first error is the one reported.
    }
  }

  void write(std::string_view line) {
    buffer_.append(line);
    if (buffer_.size() >= kFlushBytes) flush();
  }

  void close() {
    flush();
    fd_.close_checked(what_);
  }

 private:
  void flush() {
    std::string pending;
    pending.swap(buffer_);
    platform::write_all(fd_.get(), pending.data(), pending.size(), what_);
  }

  std::string what_;
  platform::UniqueFd fd_;
  std::string buffer_;
};

std::string build_export_sql(const ArtifactExportQuery& query) {
  std::string sql =
      "SELECT a.kind, a.name, a.content, it.source, it.title, it.published_at, it.item_url\n"
      "FROM artifacts a\n"
      "JOIN items it ON it.id = a.item_id\n"
      "WHERE a.kind = ?1\n";
  if (query.days >= 1) {
    sql += "AND datetime(COALESCE(it.published_at, it.first_seen_at)) >= datetime(?3, ?4)\n";
  }
  if (!query.include_junk) sql += "AND it.is_junk=0\n";
  sql +=
      "ORDER BY datetime(COALESCE(it.published_at, it.first_seen_at)) DESC\n"
      "LIMIT ?2";
  return sql;
}

}  // namespace

std::string artifact_export_line(const ArtifactExportRow& row) {
  nlohmann::ordered_json object;
  object["content"] = row.content;
  object["item_url"] = row.item_url;
  object["kind"] = row.kind;
  object["name"] = row.name;
  object["published_at"] = row.published_at;
  object["source"] = row.source;
  object["title"] = row.title;
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  return line;
}

void export_artifacts_ndjson(db::Connection& conn, const ArtifactExportQuery& query,
                             const std::filesystem::path& out_path, UtcTime now) {
  db::Statement rows = conn.prepare(build_export_sql(query));
  // A limit beyond SQLite's integer range means no limit.
  const auto max_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  rows.bind(1, query.kind).bind(2, static_cast<std::int64_t>(std::min(query.limit, max_limit)));
  if (query.days >= 1) {
    rows.bind(3, format_sqlite_datetime(now)).bind(4, fmt::format("-{} days", query.days));
  }
  LineFile file(out_path);
  while (rows.step()) {
    file.write(artifact_export_line({.content = rows.column_text(2),
                                     .item_url = rows.column_text(6),
                                     .kind = rows.column_text(0),
                                     .name = rows.column_text(1),
                                     .published_at = rows.column_text(5),
                                     .source = rows.column_text(3),
                                     .title = rows.column_text(4)}));
  }
  file.close();
}

}  // namespace zelvo::extract
