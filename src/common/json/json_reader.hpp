#pragma once
// The one reader of JSON that comes from outside (servers, feeds, files the
// user hands us). Every such text goes through `read_outside_json`, so each
// reader gets the same depth guard and the same handling of a top-level key
// given twice; the rules say what a reader does with either.
//
// Depth: a text of nothing but "[" would otherwise grow the document by over
// a hundred bytes per byte read. Past `kMaxJsonDepth` levels the reader
// either refuses the text (`JsonRefused`, "JSON nests deeper than 512
// levels") or drops the too-deep value and keeps the rest.
//
// Repeated top-level keys: the document keeps the last value of a key given
// twice. A reader that must not accept that refuses at the first repeat
// (`JsonRefused`, "duplicate field `<key>`"), or collects the repeats and
// decides after the whole text was read.
//
// Text that is not JSON throws nlohmann's own parse error, untouched, so each
// caller keeps the message it shows today.

#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

inline constexpr int kMaxJsonDepth = 512;

enum class TooDeepJson { refuse, drop_value };

enum class RepeatedTopKeys { last_wins, refuse, collect };

struct JsonReadRules {
  TooDeepJson too_deep = TooDeepJson::refuse;
  RepeatedTopKeys repeated = RepeatedTopKeys::last_wins;
  // The top-level keys whose repeats count; empty means every key.
  std::span<const std::string_view> watched_keys{};
};

// A text refused by the rules (too deep, a repeated key); what() says why.
class JsonRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct JsonRead {
  nlohmann::json document;
  // With RepeatedTopKeys::collect: each repeat of a top-level key, in the
  // order met (a key given three times is listed twice).
  std::vector<std::string> repeated_top_keys;
};

JsonRead read_outside_json(std::string_view text, const JsonReadRules& rules = {});

}  // namespace zelvo
