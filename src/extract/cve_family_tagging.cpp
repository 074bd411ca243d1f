#include "extract/cve_family_tagging.hpp"

#include <vector>

#include "common/regex/regex.hpp"
#include "extract/family_patterns.hpp"

namespace zelvo::extract {
namespace {

const std::vector<FamilyPattern>& build_tagging_families() {
  static const std::vector<FamilyPattern> families = compile_family_patterns(TAGGING_FAMILY_NAMES);
  return families;
}

const Regex& tagging_cve_re() {
  static const Regex re(R"(\bCVE-\d{4}-\d{4,7}\b)");
  return re;
}

const Regex& family_suffix_re() {
  static const Regex re(
      R"(\b([A-Za-z][A-Za-z0-9._]{2,})(Loader|Stealer|RAT|Botnet|Wiper|Backdoor|Banker)\b)");
  return re;
}

std::string query_item_texts(db::Connection& conn, std::int64_t item_id) {
  db::Statement row = conn.prepare(
      "SELECT IFNULL(title,''), IFNULL(summary,''), IFNULL(content,'') FROM items WHERE id=?1");
  row.bind_all(item_id);
  if (!row.step()) throw db::NoRowError();
  return tagged_text(row.column_text(0), row.column_text(1), row.column_text(2));
}

constexpr std::string_view kDeleteCves = "DELETE FROM item_cves WHERE item_id=?1";
constexpr std::string_view kDeleteFamilies = "DELETE FROM item_malware WHERE item_id=?1";
constexpr std::string_view kInsertCve =
    "INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, ?2)";
constexpr std::string_view kInsertFamily =
    "INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)";

void insert_each(db::Statement& insert, std::int64_t item_id, const std::set<std::string>& values) {
  for (const std::string& value : values) {
    insert.reset();
    insert.bind_all(item_id, value).run();
  }
}

void replace_item_tags(db::Connection& conn, std::int64_t item_id, const ItemTags& tags) {
  db::Transaction transaction(conn);
  conn.prepare(kDeleteCves).bind_all(item_id).run();
  conn.prepare(kDeleteFamilies).bind_all(item_id).run();
  db::Statement insert_cve = conn.prepare(kInsertCve);
  db::Statement insert_family = conn.prepare(kInsertFamily);
  insert_each(insert_cve, item_id, tags.cves);
  insert_each(insert_family, item_id, tags.families);
  transaction.commit();
}

}  // namespace

ItemTags find_item_tags(std::string_view text) {
  ItemTags tags;
  tagging_cve_re().for_each_match(text,
                                  [&](const Match& match) { tags.cves.emplace(match.text()); });
  for (const FamilyPattern& family : build_tagging_families()) {
    if (family.pattern.is_match(text)) tags.families.insert(family.name);
  }
  family_suffix_re().for_each_match(
      text, [&](const Match& match) { tags.families.emplace(match.text()); });
  return tags;
}

std::string tagged_text(std::string_view title, std::string_view summary,
                        std::string_view content) {
  std::string text;
  text.reserve(title.size() + summary.size() + content.size() + 2);
  text.append(title).append("\n").append(summary).append("\n").append(content);
  return text;
}

void store_item_tags(db::CachedConnection& conn, std::int64_t item_id, const ItemTags& tags) {
  conn.prepare_cached(kDeleteCves)->bind_all(item_id).run();
  conn.prepare_cached(kDeleteFamilies)->bind_all(item_id).run();
  insert_each(*conn.prepare_cached(kInsertCve), item_id, tags.cves);
  insert_each(*conn.prepare_cached(kInsertFamily), item_id, tags.families);
}

void tag_item_cves_and_families(db::Connection& conn, std::int64_t item_id) {
  replace_item_tags(conn, item_id, find_item_tags(query_item_texts(conn, item_id)));
}

void run_item_tagging_blocking(const std::filesystem::path& db_path, std::int64_t item_id) {
  db::Connection conn = db::Connection::open(db_path);
  tag_item_cves_and_families(conn, item_id);
}

}  // namespace zelvo::extract
