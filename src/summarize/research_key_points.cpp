#include "summarize/research_key_points.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/summary_filters.hpp"

namespace zelvo::summarize {
namespace {

using Paragraphs = std::vector<std::string>;

// Below this many blank-line paragraphs the text is read line by line.
constexpr std::size_t kMinParagraphs = 4;
constexpr std::size_t kMinWords = 12;
// A paragraph of at most this many bytes must not read as a heading.
constexpr std::size_t kMaxHeadingBytes = 64;
// A pick after a heading of at most this many bytes takes one companion.
constexpr std::size_t kMaxBytesForCompanion = 299;
// A run from the start grows while it is shorter than this.
constexpr std::size_t kRunBytes = 300;

// Markers that start a line of their own: script, page configuration and the
// site's navigation and teaser headings.
constexpr std::array<std::string_view, 16> kLineBreakMarkers = {
    "<link",
    "<script",
    "</script>",
    "var ",
    "function ",
    "webData.",
    "globalConfig",
    "{\"@context\"",
    "Threat Research Center",
    "Recent cyberattacks attributed",
    "From Custom Binaries to Identity Abuse",
    "Moving Up the Escalation Ladder",
    "The Outlook: A Changed Strategic Calculus",
    "Back to top",
    "Related Articles",
    "Get updates from Unit 42",
};
// The one marker that ends its line instead.
constexpr std::string_view kLineEndMarker = "</script>";

constexpr std::array<std::string_view, 12> kRejectPrefixes = {
    "cortex",
    "categories:",
    "tags:",
    "author:",
    "published:",
    "by:",
    "threat research center",
    "related products",
    "recent ",
    "next:",
    "menu",
    "unit 42 incident response",
};
constexpr std::array<std::string_view, 2> kRejectWords = {"insights", "general"};

constexpr std::array<std::string_view, 25> kCodeMarkers = {
    "var ",
    "function ",
    "ajax_url",
    "maindomain_lang",
    "main_site_url",
    "webdata.",
    "globalconfig",
    "window.",
    "document.",
    "jquery",
    "xmlhttprequest",
    "appendchild",
    "onreadystatechange",
    "recaptcha",
    "grecaptcha",
    "coveo",
    "lozad",
    "wp-content/",
    "wp-admin/",
    "sourceurl=",
    "sourcemappingurl",
    "<link",
    "<script",
    "</script",
    "@context",
};
constexpr std::array<std::string_view, 3> kCodePunctuation = {"{", "}", ");"};

constexpr std::array<std::string_view, 15> kBoilerplateAnywhere = {
    "subscribe",
    "get updates",
    "your email",
    "captcha",
    "privacy statement",
    "terms of use",
    "related articles",
    "related general resources",
    "back to top",
    "table of contents",
    "your browser does not support the video tag",
    "default heading",
    "read the article",
    "seekbar",
    "volume",
};
constexpr std::array<std::string_view, 4> kBoilerplateStarts = {"share on", "share ",
                                                                "related posts", "read also"};

constexpr std::array<std::string_view, 14> kScriptNoiseMarkers = {
    "var maindomain_lang",
    "var main_site_url",
    "ajax_url",
    "function getparameterbyname",
    "webdata.",
    "globalconfig",
    "<link rel=",
    "wp-admin/admin-ajax.php",
    "criticaltop.min.css",
    "criticaltopproductnav.min.css",
    "deferedproductnav.min.css",
    "jquery",
    "document.",
    "window.",
};
constexpr std::size_t kMinScriptNoiseMarkers = 2;

const Regex& label_line() {
  static const Regex pattern{R"((?i)^\s*[A-Z][A-Za-z0-9 /()'-]{1,40}:\s+)"};
  return pattern;
}

const Regex& heading_line() {
  static const Regex pattern{R"((?i)^\s{0,3}[A-Z][A-Za-z0-9 ,/()'\-]{1,60}\s*$)"};
  return pattern;
}

const Regex& list_item() {
  static const Regex pattern{"^\\s*(?:[-*\u2022\u2013\u2014]\\s+|\\d+[.)]\\s+)"};
  return pattern;
}

const Regex& executive_summary_heading() {
  static const Regex pattern{R"((?i)^\s*executive\s+summary\s*$)"};
  return pattern;
}

const Regex& takeaway_heading() {
  static const Regex pattern{R"((?i)^\s*the\s+takeaway\s*$)"};
  return pattern;
}

// `text` with a line feed before every line-break marker (after the script
// end marker).
std::string break_at_markers(std::string text) {
  for (const std::string_view marker : kLineBreakMarkers) {
    // Appended, not a literal added to a temporary: GCC 12 warns falsely
    // (-Wrestrict) on that.
    std::string marked = marker == kLineEndMarker ? "" : "\n";
    marked += marker;
    if (marker == kLineEndMarker) marked += '\n';
    text = replace_literal(text, marker, marked);
  }
  return text;
}

Paragraphs normalized_pieces(const std::vector<std::string_view>& pieces) {
  Paragraphs out;
  for (const std::string_view piece : pieces) {
    std::string normalized = normalize_line(piece);
    if (!normalized.empty()) out.push_back(std::move(normalized));
  }
  return out;
}

// The blank-line paragraphs of `text`, or its lines when there are too few.
Paragraphs research_paragraphs(std::string_view text) {
  Paragraphs paragraphs = normalized_pieces(split_paragraphs(text));
  if (paragraphs.size() >= kMinParagraphs) return paragraphs;
  return normalized_pieces(split_lines(text));
}

bool qualifies(std::string_view paragraph) {
  if (paragraph.empty()) return false;
  const std::string lower = text::to_lower(paragraph);
  if (starts_with_any(lower, kRejectPrefixes)) return false;
  if (std::find(kRejectWords.begin(), kRejectWords.end(), lower) != kRejectWords.end()) {
    return false;
  }
  if (is_boilerplate_phrase_line(paragraph)) return false;
  if (contains_any(lower, kCodeMarkers) || contains_any(paragraph, kCodePunctuation)) return false;
  if (label_line().is_match(paragraph) || list_item().is_match(paragraph)) return false;
  if (text::word_count(paragraph) < kMinWords) return false;
  return paragraph.size() > kMaxHeadingBytes || !heading_line().is_match(paragraph);
}

// The first qualifying paragraph after `heading`, with the next one when it
// is short enough and that one qualifies too.
std::optional<std::string> pick_after(const Paragraphs& paragraphs, std::size_t heading) {
  for (std::size_t i = heading + 1; i < paragraphs.size(); ++i) {
    if (!qualifies(paragraphs[i])) continue;
    std::string pick = paragraphs[i];
    if (pick.size() <= kMaxBytesForCompanion && i + 1 < paragraphs.size() &&
        qualifies(paragraphs[i + 1])) {
      pick.append(" ").append(paragraphs[i + 1]);
    }
    return std::string(text::trim(pick));
  }
  return std::nullopt;
}

template <typename IsHeading>
std::optional<std::string> pick_after_first(const Paragraphs& paragraphs, IsHeading is_heading) {
  const auto heading = std::find_if(paragraphs.begin(), paragraphs.end(), is_heading);
  if (heading == paragraphs.end()) return std::nullopt;
  return pick_after(paragraphs, static_cast<std::size_t>(heading - paragraphs.begin()));
}

bool is_heading_paragraph(const std::string& paragraph) {
  return executive_summary_heading().is_match(paragraph) || takeaway_heading().is_match(paragraph);
}

bool names_heading_phrase(const std::string& paragraph) {
  const std::string lower = text::to_lower(paragraph);
  return lower.find("executive summary") != lower.npos || lower.find("the takeaway") != lower.npos;
}

// The first qualifying paragraph and the qualifying ones right after it,
// while the run is shorter than 300 bytes.
std::optional<std::string> leading_run(const Paragraphs& paragraphs) {
  const auto first = std::find_if(paragraphs.begin(), paragraphs.end(),
                                  [](const std::string& p) { return qualifies(p); });
  if (first == paragraphs.end()) return std::nullopt;
  std::string run = *first;
  for (auto next = first + 1; run.size() < kRunBytes && next != paragraphs.end(); ++next) {
    if (!qualifies(*next)) break;
    run.append(" ").append(*next);
  }
  return std::string(text::trim(run));
}

}  // namespace

std::optional<std::string> extract_research_key_points(std::string_view text) {
  const Paragraphs paragraphs =
      research_paragraphs(break_at_markers(replace_literal(text, "\u00A0", " ")));
  if (auto pick = pick_after_first(paragraphs, is_heading_paragraph)) return pick;
  if (auto pick = pick_after_first(paragraphs, names_heading_phrase)) return pick;
  return leading_run(paragraphs);
}

bool is_boilerplate_phrase_line(std::string_view line) {
  const std::string lower = text::to_lower(line);
  return contains_any(lower, kBoilerplateAnywhere) || starts_with_any(lower, kBoilerplateStarts);
}

bool is_script_noise_summary(std::string_view summary) {
  const std::string lower = text::to_lower(text::trim(summary));
  const auto found =
      std::count_if(kScriptNoiseMarkers.begin(), kScriptNoiseMarkers.end(),
                    [&](std::string_view marker) { return lower.find(marker) != lower.npos; });
  return static_cast<std::size_t>(found) >= kMinScriptNoiseMarkers;
}

}  // namespace zelvo::summarize
