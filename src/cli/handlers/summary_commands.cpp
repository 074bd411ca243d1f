/*
 * Thin handlers that run the summarize module and print one confirmation line each. The batch
 * works on the caller's connection. The single item gets only the database path and opens its own
 * connection.
 */
#include "cli/handlers/summary_commands.hpp"

#include <fmt/format.h>

#include "summarize/summary_store.hpp"

namespace zelvo::cli {

void run_summarize_batch(db::Connection& conn, LineWriter& out) {
  // Default SummaryOptions are used, and the printed count is exactly what the batch call returns.
  const std::size_t stored = summarize::summarize_pending_items(conn, summarize::SummaryOptions{},
                                                                summarize::kSummaryBatchLimit);
  out.line(fmt::format("[summaries] updated {} items", stored));
}

void run_summarize_one(const std::filesystem::path& db_path, std::int64_t id, LineWriter& out) {
  summarize::summarize_one_item(db_path, id);
  out.line(fmt::format("[summaries] item {} summarized.", id));
}

}  // namespace zelvo::cli
