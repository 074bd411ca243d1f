#pragma once
// The database side of one X/Twitter task: its own connection, and tweets
// stored with their failures reported.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/db/database.hpp"
#include "ingest/twitter/twitter_store.hpp"
#include "ingest/twitter/twitter_tasks.hpp"

namespace zelvo::ingest::detail {

// Opens the task's connection and runs the schema batch (whose failure is
// ignored: the tables may be there all the same). An open failure is
// reported as "[twitter] <who>db open err: <error>" and gives none.
std::optional<db::Connection> open_task_store(const std::string& db_path, std::string_view who,
                                              const TwitterTaskContext& context);

// store_tweet; a new row counts in `stored`. A failure is reported as
// "[twitter] <label>: tweet <id> not stored: <error>" and gives false.
bool store_reported(db::Connection& conn, std::string_view label, const Tweet& tweet,
                    std::string_view now_text, const TwitterTaskContext& context,
                    std::size_t& stored);

}  // namespace zelvo::ingest::detail
