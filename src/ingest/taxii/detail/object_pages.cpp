/*
 * Pulls one collection's objects page by page. Each loop pass asks for `limit` objects and the
 * previous "next", turns the answer into rows and hands them to the sink. It then decides from
 * "more", "next", PullProgress and max_pages whether to stop, continue or throw. The returned
 * count covers every object received, while error messages quote PullProgress's stored row count.
 */
#include "ingest/taxii/detail/object_pages.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "ingest/taxii/detail/pull_progress.hpp"
#include "ingest/taxii/detail/taxii_request.hpp"

namespace zelvo::ingest::taxii {
namespace {

std::vector<StixRow> page_rows(const nlohmann::json& answer) {
  std::vector<StixRow> rows;
  const auto objects = answer.find("objects");  // end() when not an object
  // A missing or non-array "objects" gives an empty page, and that empty page still goes to the
  // sink.
  if (objects == answer.end() || !objects->is_array()) return rows;
  rows.reserve(objects->size());
  for (const nlohmann::json& object : *objects) rows.push_back(stix_row(object));
  return rows;
}

bool announces_more(const nlohmann::json& answer) {
  const auto more = answer.find("more");
  // Only a JSON boolean true counts, so "more": "true" ends the pull.
  return more != answer.end() && more->is_boolean() && more->get<bool>();
}

std::optional<std::string> next_value(const nlohmann::json& answer) {
  const auto next = answer.find("next");
  // A non-string "next" counts as absent.
  if (next == answer.end() || !next->is_string()) return std::nullopt;
  return next->get<std::string>();
}

// One objects page. A server that stops answering (no byte for the stall
// limit, or past a time limit) ends the pull with the page it was on, its
// request (the "next" it asked with) and what is kept: the `stored` rows of
// the pages before it.
nlohmann::json request_page(const http::Client& client, std::string_view objects_url,
                            const std::optional<std::string>& authorization,
                            const http::Params& query, std::size_t page, std::size_t stored) {
  try {
    return taxii_get_json(client, objects_url, authorization, query);
  } catch (const http::Error& error) {
    // Only timeouts are wrapped. Any other error propagates unchanged, and the wrapped one keeps
    // the original nested.
    if (error.kind() != http::ErrorKind::timed_out) throw;
    std::throw_with_nested(std::runtime_error(fmt::format(
        "TAXII server stopped answering on objects page {} ({}); the {} objects "
        "received are stored",
        page, http::url_without_credentials(http::append_query(objects_url, query)), stored)));
  }
}

}  // namespace

std::size_t pull_object_pages(const http::Client& client, std::string_view objects_url,
                              const std::optional<std::string>& authorization,
                              const PagePolicy& policy, const PageSink& store_page,
                              const SkipReporter& skips) {
  const std::string limit = std::to_string(policy.limit);
  const std::string where = http::url_without_credentials(objects_url);
  PullProgress progress;
  std::size_t objects = 0;
  // Empty for page 1, so the first request carries only the limit.
  std::optional<std::string> asked_with;
  for (std::size_t page = 1;; ++page) {
    std::optional<std::string> next;
    bool more = false;
    std::optional<std::string> looping;
    {
      http::Params query = {{"limit", limit}};
      if (asked_with) query.emplace_back("next", *asked_with);
      const nlohmann::json answer =
          request_page(client, objects_url, authorization, query, page, progress.stored_rows());
      const std::vector<StixRow> rows = page_rows(answer);
      // The sink runs before "more" and "next" are examined, so a page is stored even when the
      // pull then ends or throws.
      store_page(rows);
      objects += rows.size();
      more = announces_more(answer);
      next = next_value(answer);
      looping = progress.record_page(rows);
    }
    // The checks run in this order: no "more" ends the pull, a missing "next" is reported as a
    // skip, then a loop or the page cap throws.
    if (!more) return objects;
    if (!next) {
      skips.report("incomplete pull",
                   fmt::format("server announced more objects after page {} without a \"next\" "
                               "value; keeping the {} objects received",
                               page, progress.stored_rows()));
      return objects;
    }
    if (looping) {
      throw std::runtime_error(fmt::format(
          "TAXII server made no progress on page {}: {}, so its pages would repeat forever "
          "({}); the {} objects received are stored",
          page, *looping, where, progress.stored_rows()));
    }
    // With max_pages 3, a third page that still says "more" throws instead of asking for page 4.
    if (page >= policy.max_pages) {
      throw std::runtime_error(
          fmt::format("TAXII server still announced more objects after {} pages of {}; the {} "
                      "objects received are stored",
                      policy.max_pages, where, progress.stored_rows()));
    }
    asked_with = std::move(next);
  }
}

}  // namespace zelvo::ingest::taxii
