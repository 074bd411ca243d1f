#include "ingest/taxii/detail/object_pages.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "ingest/taxii/detail/taxii_request.hpp"

namespace zelvo::ingest::taxii {
namespace {

void append_rows(const nlohmann::json& answer, std::vector<StixRow>& rows) {
  const auto objects = answer.find("objects");  // end() when not an object
  if (objects == answer.end() || !objects->is_array()) return;
  for (const nlohmann::json& object : *objects) rows.push_back(stix_row(object));
}

bool announces_more(const nlohmann::json& answer) {
  const auto more = answer.find("more");
  return more != answer.end() && more->is_boolean() && more->get<bool>();
}

std::optional<std::string> next_value(const nlohmann::json& answer) {
  const auto next = answer.find("next");
  if (next == answer.end() || !next->is_string()) return std::nullopt;
  return next->get<std::string>();
}

}  // namespace

std::vector<StixRow> pull_object_pages(const http::Client& client, std::string_view objects_url,
                                       const std::optional<std::string>& authorization,
                                       std::size_t max_pages, const SkipReporter& skips) {
  std::vector<StixRow> rows;
  http::Params query;
  for (std::size_t page = 1;; ++page) {
    const nlohmann::json answer = taxii_get_json(client, objects_url, authorization, query);
    append_rows(answer, rows);
    if (!announces_more(answer)) return rows;
    const std::optional<std::string> next = next_value(answer);
    if (!next) {
      skips.report("incomplete pull",
                   fmt::format("server announced more objects after page {} without a \"next\" "
                               "value; keeping the {} objects received",
                               page, rows.size()));
      return rows;
    }
    if (page >= max_pages) {
      throw std::runtime_error(
          fmt::format("TAXII server still announced more objects after {} pages of {}", max_pages,
                      http::url_without_credentials(objects_url)));
    }
    query = {{"next", *next}};
  }
}

}  // namespace zelvo::ingest::taxii
