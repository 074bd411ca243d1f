#include "common/html/page_code.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/html/css_selector.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"

namespace zelvo::html {
namespace {

bool is_any_of(std::string_view word, std::span<const std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The words of a class name, id or custom element name, in ASCII lower case,
// split at "-" and "_".
std::vector<std::string> name_words(std::string_view name) {
  std::vector<std::string> words;
  const std::string lower = ascii::to_lower(name);
  std::string_view rest = lower;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.size(), rest.find_first_of("-_"));
    if (end > 0) words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(rest.size(), end + 1));
  }
  return words;
}

// What a class name, id or custom element name says of a media player.
enum class PlayerName {
  none,
  media,  // a player of media ("video-player", "jwplayer")
  box,    // a player's box ("player", "player-box"): a media player only with media inside
};

PlayerName player_name(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kFrameWords = {
      "wrap",  "wrapper", "container", "box",  "frame",   "inner",
      "outer", "holder",  "area",      "skin", "controls"};
  static constexpr std::array<std::string_view, 13> kMediaWords = {
      "video",   "audio", "media",  "embed",   "jw",    "vjs",  "yt",
      "youtube", "vimeo", "wistia", "podcast", "movie", "html5"};
  // Players named by a word of their own before "player" ("jwplayer").
  static constexpr std::array<std::string_view, 1> kPlayerNames = {"flow"};
  constexpr std::string_view kPlayer = "player";
  const std::vector<std::string> words = name_words(name);
  const auto is_media = [](std::string_view word) { return is_any_of(word, kMediaWords); };
  const auto is_frame = [](std::string_view word) { return is_any_of(word, kFrameWords); };
  const bool media = std::any_of(words.begin(), words.end(), is_media);
  for (const std::string& word : words) {
    if (word.size() > kPlayer.size() && word.ends_with(kPlayer)) {
      const std::string_view own = std::string_view(word).substr(0, word.size() - kPlayer.size());
      if (is_media(own) || is_any_of(own, kPlayerNames)) return PlayerName::media;
    } else if (word == kPlayer) {
      if (media) return PlayerName::media;
      const bool framed = std::all_of(words.begin(), words.end(), [&](const std::string& other) {
        return other == kPlayer || is_frame(other);
      });
      if (framed) return PlayerName::box;
    }
  }
  return PlayerName::none;
}

// What the names of a class or id attribute say of a media player: the
// most any of them says.
PlayerName player_name_in(std::optional<std::string_view> value) {
  PlayerName said = PlayerName::none;
  if (!value) return said;
  std::string_view rest = *value;
  while (!rest.empty() && said != PlayerName::media) {
    const std::size_t start = rest.find_first_not_of(" \t\r\n\f");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.size(), rest.find_first_of(" \t\r\n\f"));
    said = std::max(said, player_name(rest.substr(0, end)));
    rest.remove_prefix(end);
  }
  return said;
}

// Whether a player's box holds what it plays: a frame, a video, an audio or
// an embedded object.
bool holds_media(Element box) {
  static const Selector kMedia{"video, audio, iframe, object, embed"};
  return select_first(box, kMedia).has_value();
}

bool is_hidden(Element element) {
  if (element.attribute("hidden")) return true;
  const auto style = element.attribute("style");
  if (!style) return false;
  std::string compact;
  for (const char c : *style) {
    if (!ascii::is_blank(c)) compact += ascii::to_lower(c);
  }
  return compact.find("display:none") != std::string::npos ||
         compact.find("visibility:hidden") != std::string::npos;
}

// Whether a data attribute's name (after "data-") names a script's
// configuration: "config", "widget-settings", "react-props". The words of a
// widget's look ("data-state", "data-options") name none: the block they
// mark shows its text.
bool names_script_configuration(std::string_view data_name) {
  static constexpr std::array<std::string_view, 8> kConfigurationWords = {
      "config", "configuration", "settings", "props", "json", "params", "init", "setup"};
  const std::vector<std::string> words = name_words(data_name);
  return std::any_of(words.begin(), words.end(),
                     [](const std::string& word) { return is_any_of(word, kConfigurationWords); });
}

bool says_script_data(const Attribute& attribute) {
  constexpr std::string_view kData = "data-";
  if (ascii::iequals(attribute.name, "type")) {
    return ascii::to_lower(attribute.value).find("json") != std::string::npos;
  }
  if (attribute.name.size() <= kData.size() ||
      !ascii::iequals(attribute.name.substr(0, kData.size()), kData)) {
    return false;
  }
  return names_script_configuration(attribute.name.substr(kData.size()));
}

}  // namespace

bool is_media_player(Element element) {
  static constexpr std::array<std::string_view, 7> kPlayers = {
      "video", "audio", "object", "embed", "iframe", "noembed", "noframes"};
  const std::string_view name = element.local_name();
  if (is_any_of(name, kPlayers)) return true;
  PlayerName said =
      std::max(player_name_in(element.attribute("class")), player_name_in(element.attribute("id")));
  if (said != PlayerName::media && name.find('-') != std::string_view::npos) {
    said = std::max(said, player_name(name));
  }
  return said == PlayerName::media || (said == PlayerName::box && holds_media(element));
}

bool is_json_data(std::string_view text) {
  const std::string_view data = text::trim(text);
  if (data.size() < 2) return false;
  const bool object = data.front() == '{' && data.back() == '}';
  const bool array = data.front() == '[' && data.back() == ']';
  return (object || array) && data.find("\":") != std::string_view::npos;
}

bool is_script_data(Element element, Element root) {
  const std::vector<Attribute> attributes = element.attributes();
  if (std::any_of(attributes.begin(), attributes.end(), says_script_data)) return true;
  for (std::optional<Element> at = element; at && *at != root; at = at->parent()) {
    if (is_hidden(*at)) return true;
  }
  return false;
}

}  // namespace zelvo::html
