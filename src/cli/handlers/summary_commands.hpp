#pragma once
// Handlers of summarize-batch and summarize-one. Errors travel up unchanged;
// nothing is printed on standard output then.

#include <cstdint>
#include <filesystem>

#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"

namespace zelvo::cli {

// Summarises up to 1000 items without a usable summary on the handler
// connection and prints "[summaries] updated <count> items".
void run_summarize_batch(db::Connection& conn, LineWriter& out);

// Summarises item `id` on a connection of its own to `db_path` and prints
// "[summaries] item <id> summarized.".
void run_summarize_one(const std::filesystem::path& db_path, std::int64_t id, LineWriter& out);

}  // namespace zelvo::cli
