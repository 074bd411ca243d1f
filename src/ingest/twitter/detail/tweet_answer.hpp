#pragma once
// Reading the JSON answers of the X/Twitter API.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/http_response.hpp"
#include "ingest/twitter/twitter_store.hpp"

namespace zelvo::ingest::detail {

inline constexpr std::string_view kTweetFields = "created_at,author_id,lang";

// The answer's body as JSON; a discarded value when it is not JSON or nests
// deeper than the outside-JSON reader allows.
nlohmann::json read_answer(std::string_view body);

// The string member `key` of `object`, or none.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);

// The tweet of one `data` element: none when its id or text is missing, not
// a string or empty.
std::optional<Tweet> read_tweet(const nlohmann::json& element);

// True when `text` is one or more ASCII digits.
bool is_digits(std::string_view text);

// "Bearer <token>" as the one header of every request.
http::HeaderList bearer_header(const std::string& token);

}  // namespace zelvo::ingest::detail
