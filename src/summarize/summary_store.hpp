#pragma once
// The summary column of stored items: the batch over items without a usable
// summary, and the summary of one item by id.
//
// Texts read from the store are repaired to valid UTF-8 before they are
// summarised, so a stored summary is always valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/db/database.hpp"
#include "summarize/summarize_text.hpp"
#include "summarize/summary_routes.hpp"

namespace zelvo::summarize {

// Items one batch run summarises at most.
inline constexpr std::int64_t kSummaryBatchLimit = 1000;
// A batch summary shorter than this many bytes is not stored.
inline constexpr std::size_t kMinBatchSummaryBytes = 40;

// Selects up to `limit` items whose summary is NULL or shorter than 40
// characters and whose content is not empty, highest id first, and stores the
// generic summary of each (title, content) that is at least 40 bytes long;
// shorter ones are left out, so their items come up again next time. All
// stores are one write transaction: on any error nothing of the run stays
// and the error is thrown unchanged. Returns the number of summaries stored.
std::size_t summarize_pending_items(db::Connection& conn, const SummaryOptions& options,
                                    std::int64_t limit);

// The title, item URL and content of item `id` (NULL reads as empty).
// Throws db::NoRowError "no item with id <id>" for an unknown id, db::Error
// when the read fails.
ItemForSummary load_item_for_summary(db::Connection& conn, std::int64_t id);

// Replaces the summary of item `id`; returns the number of rows changed.
int update_item_summary(db::Connection& conn, std::string_view summary, std::int64_t id);

// The work of summarize-one: opens its own connection to the database at
// `db_path` (without the schema batch), loads item `id`, summarises it by its
// host (summarize_item) and stores the summary whatever its length, the
// empty text included. Errors (opening, an unknown id, the update) are thrown
// unchanged, the connection closed; then the summary column is unchanged.
void summarize_one_item(const std::filesystem::path& db_path, std::int64_t id);

}  // namespace zelvo::summarize
