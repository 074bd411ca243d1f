/*
 * Helpers for X/Twitter API answers. They parse a body into JSON or a discarded value, pick string
 * members, build a Tweet from one data element, check digit strings and build the bearer header.
 */
#include "ingest/twitter/detail/tweet_answer.hpp"

#include <algorithm>

#include "common/json/json_reader.hpp"

namespace zelvo::ingest::detail {

nlohmann::json read_answer(std::string_view body) {
  try {
    return read_outside_json(body).document;
  } catch (const nlohmann::json::exception&) {
  } catch (const JsonRefused&) {
  }
  return nlohmann::json(nlohmann::json::value_t::discarded);
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<Tweet> read_tweet(const nlohmann::json& element) {
  auto id = string_member(element, "id");
  auto text = string_member(element, "text");
  // Example: {"id":"1","text":""} gives none because the text is empty; a numeric id such as 1
  // also gives none, since it is not a string.
  if (!id || !text || id->empty() || text->empty()) return std::nullopt;
  return Tweet{.id = std::move(*id),
               .text = std::move(*text),
               .created_at = string_member(element, "created_at"),
               .author_id = string_member(element, "author_id").value_or("")};
}

bool is_digits(std::string_view text) {
  // Only ASCII 0 to 9 count, and an empty text is not digits.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

http::HeaderList bearer_header(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace zelvo::ingest::detail
