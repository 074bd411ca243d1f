/*
 * Implements the artifact operations an analyst runs: checking and listing the allowed kinds,
 * attaching one text to a stored item, and printing an item's artifacts. add_artifact resolves the
 * item, then reads the text, then inserts; each earlier step can throw, so a failure leaves
 * nothing written. list_artifacts streams a joined query straight to the LineWriter.
 */
#include "extract/artifacts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <stdexcept>

#include "common/core/errors.hpp"
#include "common/db/item_lookup.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"
#include "extract/extract_settings.hpp"

namespace zelvo::extract {
namespace {

std::string read_artifact_text(const std::optional<std::filesystem::path>& file,
                               const std::optional<std::string>& content) {
  // A given file wins even when content is also set, and a read failure is wrapped with the path;
  // with neither, the result is empty, which add_artifact rejects.
  if (file) {
    return with_context(fmt::format("reading file {}", file->string()),
                        [&] { return read_utf8_file(*file, kArtifactFileLimit); });
  }
  return content.value_or(std::string());
}

}  // namespace

bool is_artifact_kind(std::string_view kind) {
  return std::find(kArtifactKinds.begin(), kArtifactKinds.end(), kind) != kArtifactKinds.end();
}

std::string artifact_kind_list() { return fmt::format("{}", fmt::join(kArtifactKinds, ", ")); }

void add_artifact(db::Connection& conn, std::string_view item_url, std::string_view kind,
                  std::string_view name, const std::optional<std::filesystem::path>& file,
                  const std::optional<std::string>& content) {
  // The lookup comes first so an unknown URL fails before the file is touched.
  const std::int64_t item_id = db::find_item_id_by_url(conn, item_url);
  const std::string text = read_artifact_text(file, content);
  // Only the blank check trims; the untrimmed text is stored, so "  rule x\n" keeps its spaces.
  if (text::trim(text).empty()) {
    throw std::runtime_error("artifact content is empty; provide --file or --content");
  }
  const std::string_view stored_name = name.empty() ? kind : name;
  // A row the table's constraints reject as a duplicate is skipped and the call still succeeds.
  conn.prepare("INSERT OR IGNORE INTO artifacts(item_id, kind, name, content) VALUES (?1,?2,?3,?4)")
      .bind_all(item_id, kind, stored_name, text)
      .run();
}

void list_artifacts(db::Connection& conn, std::string_view item_url, LineWriter& out) {
  // Casting to BLOB makes length count bytes, not characters: "é" gives 2.
  db::Statement rows = conn.prepare(
      "SELECT a.kind, a.name, length(CAST(a.content AS BLOB)) FROM artifacts a "
      "JOIN items it ON it.id = a.item_id WHERE it.item_url=?1 ORDER BY a.kind, a.name");
  rows.bind_all(item_url);
  // Written before any row, so a URL with no item prints the heading alone.
  out.line(fmt::format("Artifacts for {}", item_url));
  while (rows.step()) {
    out.line(fmt::format(" - {}: {} ({} bytes)", rows.column_text(0), rows.column_text(1),
                         rows.column_int64(2)));
  }
}

}  // namespace zelvo::extract
