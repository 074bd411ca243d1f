/*
 * Flags text whose opening reads like page script rather than prose. It cuts the text to its first
 * 800 characters, then needs both a script marker in that head and a low share of alphabetic
 * characters there.
 */
#include "ingest/article/script_noise.hpp"

#include <algorithm>
#include <array>

#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kHeadCharacters = 800;
constexpr float kMaxNoiseLetterShare = 0.45F;
constexpr std::array<std::string_view, 9> kScriptMarkers = {
    "var ",     "function(",    "ajax_url",   "<script",   "clientlibs",
    "webData.", "globalConfig", "navigator.", "document.",
};

// The first `count` characters of `text` (all of it when shorter).
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  // Each step moves on by the byte length of the UTF-8 sequence decoded there, so `count` counts
  // characters and the cut never splits one.
  for (; end < text.size() && count > 0; --count) end += text::decode_at(text, end).length;
  return text.substr(0, end);
}

}  // namespace

bool looks_like_script_noise(std::string_view text) {
  const std::string_view head = first_characters(text, kHeadCharacters);
  const bool has_marker =
      std::any_of(kScriptMarkers.begin(), kScriptMarkers.end(),
                  [&](std::string_view m) { return head.find(m) != head.npos; });
  if (!has_marker) return false;
  // The head is not empty here, since a marker was found in it, so this never divides by zero.
  const float letter_share =
      static_cast<float>(count_alpha_chars(head)) / static_cast<float>(head.size());
  return letter_share < kMaxNoiseLetterShare;
}

}  // namespace zelvo::ingest
