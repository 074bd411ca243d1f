#include "extract/cve_family_tagging.hpp"

#include <array>
#include <optional>
#include <vector>

#include "common/regex/regex.hpp"
#include "extract/family_patterns.hpp"
#include "extract/family_word_scan.hpp"

namespace zelvo::extract {
namespace {

const std::vector<FamilyPattern>& build_tagging_families() {
  static const std::vector<FamilyPattern> families = compile_family_patterns(TAGGING_FAMILY_NAMES);
  return families;
}

const NameWordScan& tagging_family_words() {
  static const NameWordScan scan(TAGGING_FAMILY_NAMES);
  return scan;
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

// A suffixed family word is made of these bytes only, so a match lies inside
// one maximal run of them.
bool is_suffixed_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_';
}

bool is_suffix_initial(char c) { return c == 'L' || c == 'S' || c == 'R' || c == 'B' || c == 'W'; }

bool has_family_suffix(std::string_view run) {
  static constexpr std::array<std::string_view, 7> kSuffixes = {
      "Loader", "Stealer", "RAT", "Botnet", "Wiper", "Backdoor", "Banker"};
  for (std::size_t at = 0; at < run.size(); ++at) {
    if (!is_suffix_initial(run[at])) continue;
    for (const std::string_view suffix : kSuffixes) {
      if (run.substr(at, suffix.size()) == suffix) return true;
    }
  }
  return false;
}

// Runs longer than this are searched the plain way: a shorter run costs each
// start position far less than the match limit, so no search gives up.
constexpr std::size_t kLongestNarrowedRun = 4096;

// The runs that hold one of the suffixes, in order; nothing when a run is too
// long to narrow the search to them.
std::optional<std::vector<Span>> runs_with_family_suffix(std::string_view text) {
  std::vector<Span> runs;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_suffixed_word_byte(text[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    bool may_hold_suffix = false;
    for (; at < text.size() && is_suffixed_word_byte(text[at]); ++at) {
      may_hold_suffix = may_hold_suffix || is_suffix_initial(text[at]);
    }
    if (at - start > kLongestNarrowedRun) return std::nullopt;
    if (may_hold_suffix && has_family_suffix(text.substr(start, at - start))) {
      runs.push_back({start, at});
    }
  }
  return runs;
}

// Calls `visit` with each suffixed family word the plain left-to-right walk of
// the pattern finds, trying start positions only inside the runs that hold a
// suffix (the same matches, as no match can start elsewhere).
template <typename Visit>
void for_each_suffixed_family(std::string_view text, Visit&& visit) {
  const Regex& pattern = family_suffix_re();
  const std::optional<std::vector<Span>> runs = runs_with_family_suffix(text);
  if (!runs) {
    pattern.for_each_match(text, visit);
    return;
  }
  for (const Span& run : *runs) {
    std::size_t at = run.start;
    while (at < run.end) {
      if (const std::optional<Match> match = pattern.match_at(text, at)) {
        visit(*match);
        at = match->end();
      } else {
        ++at;
      }
    }
  }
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
  // Only the families whose words occur in the text can match: a huge text
  // is scanned once instead of once per family.
  const std::vector<FamilyPattern>& families = build_tagging_families();
  for (const std::size_t index : tagging_family_words().names_with_word_in(text)) {
    if (families[index].pattern.is_match(text)) tags.families.insert(families[index].name);
  }
  for_each_suffixed_family(text, [&](const Match& match) { tags.families.emplace(match.text()); });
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
