/*
 * Parses outside JSON with nlohmann's callback parser. The callback applies the depth limit at
 * every opening of an object or array, and tracks the keys of the top-level object in a set so
 * that repeats are refused or collected as the rules say.
 */
#include "common/json/json_reader.hpp"

#include <algorithm>
#include <set>

namespace zelvo {
namespace {

using Json = nlohmann::json;

bool opens_value(Json::parse_event_t event) {
  return event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
}

bool is_watched(const JsonReadRules& rules, const std::string& key) {
  return rules.watched_keys.empty() ||
         std::find(rules.watched_keys.begin(), rules.watched_keys.end(), key) !=
             rules.watched_keys.end();
}

}  // namespace

JsonRead read_outside_json(std::string_view text, const JsonReadRules& rules) {
  JsonRead read;
  std::set<std::string, std::less<>> seen;
  const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Returning false at an opening drops that whole value from the document, while throwing ends
    // the parse.
    if (opens_value(event) && depth >= kMaxJsonDepth) {
      if (rules.too_deep == TooDeepJson::drop_value) return false;
      throw JsonRefused("JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    // Only keys at depth 1, those of the top-level object, are tracked; with last_wins the set is
    // never touched.
    if (event != Json::parse_event_t::key || depth != 1 ||
        rules.repeated == RepeatedTopKeys::last_wins) {
      return true;
    }
    const auto& key = parsed.get_ref<const std::string&>();
    // The insert fails only for a watched key already seen, so the first occurrence of a key is
    // never counted as a repeat.
    if (!is_watched(rules, key) || seen.insert(key).second) return true;
    if (rules.repeated == RepeatedTopKeys::refuse) {
      throw JsonRefused("duplicate field `" + key + "`");
    }
    read.repeated_top_keys.push_back(key);
    return true;
  };
  // The reader refuses anything but white space after the value.
  read.document = Json::parse(text.begin(), text.end(), check);
  return read;
}

}  // namespace zelvo
