#include "cli/handlers/summary_commands.hpp"

#include <fmt/format.h>

#include "summarize/summary_store.hpp"

namespace zelvo::cli {

void run_summarize_batch(db::Connection& conn, std::ostream& out) {
  const std::size_t stored = summarize::summarize_pending_items(conn, summarize::SummaryOptions{},
                                                                summarize::kSummaryBatchLimit);
  out << fmt::format("[summaries] updated {} items\n", stored);
}

void run_summarize_one(const std::filesystem::path& db_path, std::int64_t id, std::ostream& out) {
  summarize::summarize_one_item(db_path, id);
  out << fmt::format("[summaries] item {} summarized.\n", id);
}

}  // namespace zelvo::cli
