/*
 * Imports a local STIX bundle file into one holder item with its indicators and tags. The file is
 * read with a size limit and parsed strictly, and its type is checked before any write. Then one
 * transaction inserts the holder and passes each object to scan_object. Indicator patterns are
 * written at once as indicator rows through one shared prepared statement. Tag requests from the
 * other object kinds collect in ScanState and are written only after the last object, when
 * link_tags de-duplicates them. The final commit is the only commit, so an error at any step
 * leaves no rows.
 */
#include "ingest/stix_import/stix_import.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/core/errors.hpp"
#include "common/text/ascii.hpp"
#include "common/text/file_input.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "extract/ioc_store.hpp"
#include "ingest/stix_import/detail/indicator_pattern.hpp"
#include "ingest/stix_import/detail/stix_bundle.hpp"
#include "ingest/store/holder_item.hpp"

namespace zelvo::ingest {
namespace {

using Json = nlohmann::json;

// Bundles are read whole and held as a JSON tree several times their size.
constexpr std::size_t kBundleFileLimit = std::size_t{256} << 20;

// (kind, name) of one tag, as collected; trimmed and de-duplicated before writing.
using TagRequest = std::pair<std::string, std::string>;

// State threaded through scan_object and its helpers during one import: the holder id and
// timestamp every row needs, the caller's skip reporter (borrowed for the call), the running
// counts, and the tag requests awaiting link_tags.
struct ScanState {
  std::int64_t item_id = 0;
  std::string_view now_text;
  const SkipReporter* skips = nullptr;
  StixImportCounts counts;
  std::vector<TagRequest> tags;
};

// The string member `key` of `object`, or nothing when missing or not a string.
const std::string* string_member(const Json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  // The pointer points into the JSON tree, so it is valid only while the bundle's objects live.
  return &found->get_ref<const std::string&>();
}

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// Each observable passes the indicator check in insert_import_ioc, and it is counted only when its
// insert changed a row.
void add_pattern_iocs(db::Statement& insert, const std::string& pattern, ScanState& state) {
  for (const auto& observable : detail::pattern_observables(pattern)) {
    if (insert_import_ioc(insert, state.item_id, observable.type, observable.value, state.now_text,
                          *state.skips)) {
      ++state.counts.iocs_inserted;
    }
  }
}

void add_vulnerability(db::Connection& conn, const std::string& name, ScanState& state) {
  // The prefix test is case-insensitive but runs on the untrimmed name. "cve-2021-1" becomes a cve
  // tag and a "cve" indicator, while " CVE-2021-1" with a leading space becomes the custom tag
  // "vuln:CVE-2021-1". The indicator's result is not counted, since iocs_inserted counts pattern
  // rows only.
  if (ascii::istarts_with(name, "CVE-")) {
    state.tags.emplace_back("cve", trimmed(name));
    insert_offline_ioc(conn, state.item_id, trimmed(name), state.now_text, *state.skips);
  } else {
    state.tags.emplace_back("custom", "vuln:" + trimmed(name));
  }
}

// Only references whose source_name is "mitre-attack" in any case and whose external_id starts
// with an uppercase 'T' add a custom tag, e.g. "T1059.001". Other references and non-array
// reference lists add nothing.
void add_attack_pattern(const Json& object, ScanState& state) {
  const auto references = object.find("external_references");
  if (references == object.end() || !references->is_array()) return;
  for (const Json& reference : *references) {
    if (!reference.is_object()) continue;
    const std::string* source_name = string_member(reference, "source_name");
    const std::string* external_id = string_member(reference, "external_id");
    if (source_name == nullptr || !ascii::iequals(*source_name, "mitre-attack")) continue;
    if (external_id == nullptr || external_id->empty() || external_id->front() != 'T') continue;
    state.tags.emplace_back("custom", *external_id);
  }
}

// Named objects whose name becomes a tag: (object type, tag kind, name prefix).
struct NamedTag {
  std::string_view object_type;
  std::string_view kind;
  std::string_view prefix;
};
// A tool named " x " becomes the custom tag "tool:x", a malware named "x" the malware tag "x", and
// an intrusion set the actor tag with its bare name.
constexpr NamedTag kNamedTags[] = {{"tool", "custom", "tool:"},
                                   {"campaign", "custom", "campaign:"},
                                   {"malware", "malware", ""},
                                   {"intrusion-set", "actor", ""}};

void scan_object(db::Connection& conn, db::Statement& insert, const Json& object,
                 ScanState& state) {
  // Non-objects and objects without a string type are skipped silently.
  if (!object.is_object()) return;
  const std::string* type = string_member(object, "type");
  if (type == nullptr) return;
  if (*type == "indicator") {
    // An indicator is counted even when it has no string pattern.
    ++state.counts.indicators_seen;
    if (const std::string* pattern = string_member(object, "pattern")) {
      add_pattern_iocs(insert, *pattern, state);
    }
    return;
  }
  if (*type == "attack-pattern") {
    add_attack_pattern(object, state);
    return;
  }
  const std::string* name = string_member(object, "name");
  // Vulnerabilities and the named kinds below need a string name, and without one they add
  // nothing.
  if (name == nullptr) return;
  if (*type == "vulnerability") {
    add_vulnerability(conn, *name, state);
    return;
  }
  // Types absent from this table, such as identity or report, add no tag.
  for (const NamedTag& named : kNamedTags) {
    if (*type == named.object_type) {
      state.tags.emplace_back(std::string(named.kind), std::string(named.prefix) + trimmed(*name));
    }
  }
}

// Writes each distinct tag request once and links it to the holder; returns
// the links added. A tag whose name exists already is linked whatever its kind.
std::uint64_t link_tags(db::Connection& conn, std::int64_t item_id,
                        const std::vector<TagRequest>& requests) {
  // After trimming, the set drops duplicates and orders the requests. For example, ("custom", "
  // tool:x ") and ("custom", "tool:x") are written once, and a pair with an empty kind or name is
  // dropped.
  std::set<TagRequest> distinct;
  for (const auto& [kind, name] : requests) {
    TagRequest request{trimmed(kind), trimmed(name)};
    if (!request.first.empty() && !request.second.empty()) distinct.insert(std::move(request));
  }
  // The tag is looked up by name alone, so an existing tag of another kind keeps its kind and is
  // linked.
  db::Statement insert_tag = conn.prepare("INSERT OR IGNORE INTO tags(name, kind) VALUES (?1, ?2)");
  db::Statement find_tag = conn.prepare("SELECT id FROM tags WHERE name = ?1");
  db::Statement link =
      conn.prepare("INSERT OR IGNORE INTO item_tags(item_id, tag_id) VALUES (?1, ?2)");
  std::uint64_t linked = 0;
  for (const auto& [kind, name] : distinct) {
    insert_tag.reset();
    insert_tag.bind_all(name, kind).run();
    find_tag.reset();
    find_tag.bind(1, name);
    // A missing row after the insert throws, which leaves the whole import uncommitted.
    if (!find_tag.step()) throw db::NoRowError();
    const std::int64_t tag_id = find_tag.column_int64(0);
    // Reset right after the read so the statement is not left mid-result while the link insert
    // runs.
    find_tag.reset();
    link.reset();
    // Only a link not already present counts toward tags_linked.
    if (link.bind_all(item_id, tag_id).run() > 0) ++linked;
  }
  return linked;
}

HolderItem bundle_holder(const detail::StixBundle& bundle, const std::filesystem::path& path,
                         std::string_view source, std::string_view source_url) {
  const std::string key = bundle.id ? *bundle.id : "bundle:" + path.string();
  // A path with no ordinary last component, such as "/" or "..", is titled "bundle.json".
  const std::string file_name = ordinary_file_name(path).value_or("bundle.json");
  return {.source = std::string(source),
          .source_url = std::string(source_url),
          .item_url = "stix://bundle/" + import_name_slug(key),
          .title = "STIX Import: " + text::to_valid_utf8(file_name),
          .content = "Imported STIX bundle.\n\nbundle_id: " + text::to_valid_utf8(key) +
                     "\nfile: " + path_text(path) + "\n"};
}

}  // namespace

StixImportCounts import_stix_bundle(db::Connection& conn, const std::filesystem::path& path,
                                    std::string_view source, std::string_view source_url,
                                    std::string_view now_text, const SkipReporter& skips) {
  // Read and checked before the write lock is taken.
  const std::string text = with_context("read STIX file: " + path_text(path),
                                        [&] { return read_utf8_file(path, kBundleFileLimit); });
  detail::StixBundle bundle = with_context("parse STIX JSON: " + path_text(path),
                                           [&] { return detail::parse_stix_bundle(text); });
  // The type comparison is exact and case-sensitive, and a refused file writes nothing because no
  // transaction exists yet.
  if (bundle.type != "bundle") throw std::runtime_error("Not a STIX bundle (type != bundle)");

  db::Transaction transaction(conn);
  // The holder is inserted first so that its id exists for every indicator and tag row. Because
  // the insert ignores an existing item_url, re-importing the same bundle reuses the stored
  // holder.
  ScanState state{.item_id = insert_holder_item(
                      conn, bundle_holder(bundle, path, source, source_url), now_text),
                  .now_text = now_text,
                  .skips = &skips,
                  .counts = {},
                  .tags = {}};
  state.counts.item_id = state.item_id;
  // One prepared statement serves every pattern indicator of the bundle.
  db::Statement insert = conn.prepare(extract::kInsertIocSql);
  for (const Json& object : bundle.objects) scan_object(conn, insert, object, state);
  // Tags are linked once after all objects, so the same tag named by several objects is linked a
  // single time.
  state.counts.tags_linked = link_tags(conn, state.item_id, state.tags);
  transaction.commit();
  return state.counts;
}

}  // namespace zelvo::ingest
