#pragma once
// The parts of an entry's store, each run by the writer's thread inside the
// entry's savepoint. The item and its tags are each stored in a savepoint of
// their own, so a failed one leaves nothing of itself; the rules only when
// told to be all or none. Each part says what it came to (StepOutcome);
// the pipeline settles that before the next part runs. What a part stores
// it also sets in the entry's work (the item's id).
//
//   if (!settle(store_item(job, source, work, conn))) return;
//   if (!work.item_id && !settle(look_up_item(work, conn))) return;
//   ...

#include <string_view>

#include "common/db/statement_cache.hpp"
#include "ingest/feed_run/detail/entry_work.hpp"
#include "ingest/feed_run/detail/feed_pipeline.hpp"

namespace zelvo::ingest {

// The item with its indicators, named after `source`; an indicator refused
// alone is said as a warning and the item stays. Its failure is a part of
// the entry (the look-up decides what follows), said as "upsert failed".
StepOutcome store_item(const FeedJob& job, std::string_view source, EntryWork& work,
                       db::CachedConnection& conn);

// The id of the item stored under the entry's link, after its store failed.
// No such item fails the entry without a line (its failed store was said);
// any other failure fails it as "item look-up failed".
StepOutcome look_up_item(EntryWork& work, db::CachedConnection& conn);

// The CVE and malware-family tags of the item (those found when this store
// inserted it, else those of the stored row); a failure is a part of the
// entry, said as "tagging failed".
StepOutcome tag_item(EntryWork& work, db::CachedConnection& conn);

// The entry's detection rules for its item: all or none when `together`,
// else each on its own; the rules added are said on the progress writer.
// A failure fails the entry, said as "rule extraction failed".
StepOutcome store_rules(const FeedPipeline& pipeline, EntryWork& work, db::CachedConnection& conn,
                        bool together);

}  // namespace zelvo::ingest
