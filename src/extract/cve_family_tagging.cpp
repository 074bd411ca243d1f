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
  return row.column_text(0) + "\n" + row.column_text(1) + "\n" + row.column_text(2);
}

void replace_item_tags(db::Connection& conn, std::int64_t item_id, const ItemTags& tags) {
  db::Transaction transaction(conn);
  conn.prepare("DELETE FROM item_cves WHERE item_id=?1").bind_all(item_id).run();
  conn.prepare("DELETE FROM item_malware WHERE item_id=?1").bind_all(item_id).run();
  db::Statement insert_cve =
      conn.prepare("INSERT OR IGNORE INTO item_cves(item_id, cve) VALUES (?1, ?2)");
  db::Statement insert_family =
      conn.prepare("INSERT OR IGNORE INTO item_malware(item_id, family) VALUES (?1, ?2)");
  for (const std::string& cve : tags.cves) {
    insert_cve.reset();
    insert_cve.bind_all(item_id, cve).run();
  }
  for (const std::string& family : tags.families) {
    insert_family.reset();
    insert_family.bind_all(item_id, family).run();
  }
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

void tag_item_cves_and_families(db::Connection& conn, std::int64_t item_id) {
  replace_item_tags(conn, item_id, find_item_tags(query_item_texts(conn, item_id)));
}

void run_item_tagging_blocking(const std::filesystem::path& db_path, std::int64_t item_id) {
  db::Connection conn = db::Connection::open(db_path);
  tag_item_cves_and_families(conn, item_id);
}

}  // namespace zelvo::extract
