#pragma once
// The part of an entry that needs no database, done by the feed's task off
// the writer's lock: choose the link, fetch the page, build the text, and
// find the indicators, tags and detection rules the store will write. What
// it finds goes into the entry's work and what it says into the entry's
// held lines; an entry passed over for a reason of its own (outside the
// window, no usable link, no page, no text) is said there and gets no
// `ready` entry.
//
//   work->prepared = prepare_entry(job, pipeline, *work, entry);

#include "ingest/feed_run/detail/entry_work.hpp"
#include "ingest/feed_run/detail/feed_pipeline.hpp"
#include "ingest/feeds/feed.hpp"

namespace zelvo::ingest {

// Prepares `entry` into `work`. Steps that report their own failures do not
// fail; anything else that fails comes back as the entry's failure.
StepOutcome prepare_entry(const FeedJob& job, const FeedPipeline& pipeline, EntryWork& work,
                          const FeedEntry& entry);

}  // namespace zelvo::ingest
