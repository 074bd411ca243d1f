/*
 * Stores the parts of one prepared entry on the writer's connection and turns each part's
 * exception into a StepOutcome for the pipeline to settle. store_item runs first and fills
 * work.item_id and work.inserted only when it succeeds; look_up_item fills the id instead when it
 * did not. tag_item and store_rules both read work.item_id and work.ready without checking them,
 * so one of the first two must have set the id. Failures of the item and its tags count as
 * entry_part; failures of the look-up and of the rules count as entry.
 */
#include "ingest/feed_run/detail/store_steps.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "common/db/database.hpp"
#include "common/db/item_lookup.hpp"
#include "extract/cve_family_tagging.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/store/ready_entry.hpp"

namespace zelvo::ingest {
namespace {

// Each refused indicator gets its own warning under the same key, so the count grows by one per
// refusal; it runs only after the savepoint is released, so these lines describe an item that
// stays.
void report_refused_iocs(EntryWork& work, const StoredEntry& stored) {
  for (const extract::RefusedIoc& refused : stored.refused_iocs) {
    work.lines.warnings.report("indicator not stored",
                               fmt::format("indicator not stored for {}: {} {}: {}", work.link,
                                           refused.type, refused.value, refused.error));
  }
}

}  // namespace

StepOutcome store_item(const FeedJob& job, std::string_view source, EntryWork& work,
                       db::CachedConnection& conn) {
  try {
    db::Savepoint savepoint(conn.connection(), "item");
    const StoredEntry stored =
        store_ready_entry(conn, source, job.feed_url, job.source_meta, job.now, *work.ready);
    savepoint.release();
    report_refused_iocs(work, stored);
    // The id is set only after the release and the warnings, so any throw before this line leaves
    // work.item_id empty, and that empty id is what sends the caller to look_up_item.
    work.item_id = stored.item_id;
    work.inserted = stored.inserted;
    return std::nullopt;
  } catch (const std::exception& error) {
    return failed(StepKind::entry_part, work.lines.feed_skips, "upsert failed",
                  std::string("upsert failed: ") + error.what());
  }
}

StepOutcome look_up_item(EntryWork& work, db::CachedConnection& conn) {
  try {
    // The link is the only key, so this finds an item only when one is stored under exactly
    // work.link.
    work.item_id = db::find_item_id_by_url(conn.connection(), work.link);
    return std::nullopt;
  } catch (const db::NoRowError&) {
    // A missing row ends the entry with no line of its own.
    return failed_without_line(StepKind::entry);
  } catch (const std::exception& error) {
    return failed(StepKind::entry, work.lines.feed_skips, "item look-up failed",
                  "item look-up failed for " + work.link + ": " + error.what());
  }
}

StepOutcome tag_item(EntryWork& work, db::CachedConnection& conn) {
  // Precondition: work.item_id and work.ready are both set.
  const std::int64_t item_id = *work.item_id;
  try {
    db::Savepoint savepoint(conn.connection(), "tags");
    // The tags found during preparation are used only when this store inserted the row; a row that
    // already existed gets its tags through stored_item_tags.
    const extract::ItemTags tags = work.inserted && work.ready->new_item_tags
                                       ? *work.ready->new_item_tags
                                       : stored_item_tags(conn, item_id, *work.ready);
    extract::store_item_tags(conn, item_id, tags);
    savepoint.release();
    return std::nullopt;
  } catch (const std::exception& error) {
    // Unlike a failed upsert, this goes to the warnings reporter and not to feed_skips.
    return failed(StepKind::entry_part, work.lines.warnings, "tagging failed",
                  "tagging failed for item_id=" + std::to_string(item_id) + ": " + error.what());
  }
}

StepOutcome store_rules(const FeedPipeline& pipeline, EntryWork& work, db::CachedConnection& conn,
                        bool together) {
  const std::int64_t item_id = *work.item_id;
  // Declared outside the try so that the progress line below can use the count.
  std::size_t added = 0;
  try {
    std::optional<db::Savepoint> all_or_none;
    // Without `together` there is no savepoint, so rules stored before a throw stay in the
    // database.
    if (together) all_or_none.emplace(conn.connection(), "rules");
    added = extract::store_detection_artifacts(conn, item_id, work.rules);
    if (all_or_none) all_or_none->release();
  } catch (const std::exception& error) {
    return failed(
        StepKind::entry, work.lines.rule_skips, "rule extraction failed",
        std::string(pipeline.rules_failure) + std::to_string(item_id) + ": " + error.what());
  }
  // When no rule was added, nothing is printed; for example, with a format "{id}: {added} rules",
  // item 7 and 3 rules give "7: 3 rules".
  if (added > 0) {
    work.lines.progress().line(fmt::format(fmt::runtime(pipeline.rules_added),
                                           fmt::arg("id", item_id), fmt::arg("added", added)));
  }
  return std::nullopt;
}

}  // namespace zelvo::ingest
