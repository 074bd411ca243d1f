/*
 * Extracts a page's main text with regular expressions alone. The page is first stripped of link
 * tags, script, style and noscript blocks and comments, then read in section mode when an
 * Executive Summary heading is found, or in page mode otherwise. Page mode gathers h2, h3 and
 * paragraph blocks, restores their page order and joins them with blank lines, falling back to the
 * whole page's tag-stripped text. Section mode takes the bytes after the heading up to the next h2
 * or h3 and picks its leading prose paragraphs. Both modes give "" below 120 alphabetic
 * characters.
 */
#include "ingest/article/main_text.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "ingest/article/anchored_search.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::ingest {
namespace {

constexpr std::size_t kMinPageParagraphBytes = 10;
constexpr std::size_t kMinAlphabetic = 120;
constexpr std::size_t kShortLeadBytes = 240;
constexpr std::size_t kMaxSectionBytes = 1500;
constexpr std::size_t kMinProseWords = 12;
constexpr float kMinLowercaseShare = 0.25F;
// How far around its words an Executive Summary heading's tags may reach.
constexpr std::size_t kHeadingTagReach = 1024;

const Regex& any_tag() {
  static const Regex kAnyTag{R"((?is)<[^>]+>)"};
  return kAnyTag;
}

const Regex& horizontal_space() {
  // Line feeds are left out, so collapsing spaces never joins two lines.
  static const Regex kHorizontalSpace{R"([ \t\x0B\f\r]+)"};
  return kHorizontalSpace;
}

const Regex& paragraph() {
  // The lazy body ends each paragraph at its first closing p tag.
  static const Regex kParagraph{R"((?is)<p[^>]*>(.*?)</p>)"};
  return kParagraph;
}

// Tags become spaces, horizontal white-space runs one space, then trimmed;
// line feeds survive.
std::string clean_fragment(std::string_view html) {
  // Tags are replaced before spaces are collapsed, so "a<b>b</b>c" becomes "a b c".
  const std::string spaced = horizontal_space().replace_all(any_tag().replace_all(html, " "), " ");
  return std::string(text::trim(spaced));
}

// The page without link tags, script, style and noscript elements and comments.
std::string cleaned_page(std::string_view html) {
  static const Regex kLinkTag{R"((?is)<link[^>]*>)"};
  static const Regex kScriptBlock{R"((?is)<script.*?>.*?</script>)"};
  static const Regex kStyleBlock{R"((?is)<style.*?>.*?</style>)"};
  static const Regex kNoscriptBlock{R"((?is)<noscript.*?>.*?</noscript>)"};
  static const Regex kComment{R"((?is)<!--.*?-->)"};
  // Made valid UTF-8 first, so that the regexes and later code-point decoding work on well-formed
  // text.
  std::string page = text::to_valid_utf8(html);
  for (const Regex* removed :
       {&kLinkTag, &kScriptBlock, &kStyleBlock, &kNoscriptBlock, &kComment}) {
    page = removed->replace_all(page, "");
  }
  return page;
}

// position is the match's byte offset in the cleaned page, used to restore page order across the
// separate scans.
struct Block {
  std::size_t position;
  std::string text;
};

void collect_headings(const Regex& heading, std::string_view page, std::vector<Block>& blocks) {
  heading.for_each_match(page, [&](const Match& match) {
    std::string text = clean_fragment(match.group(1));
    if (!text.empty()) blocks.push_back({match.start(), std::move(text)});
  });
}

std::string page_mode(std::string_view page) {
  static const Regex kLevel2{R"((?is)<h2[^>]*>(.*?)</h2>)"};
  static const Regex kLevel3{R"((?is)<h3[^>]*>(.*?)</h3>)"};
  static const Regex kPageNoise{
      R"((?i)\b(video|seekbar|volume|read the article|subscribe|captcha)\b)"};
  std::vector<Block> blocks;
  // Headings and paragraphs come from separate scans, so blocks arrive grouped by kind;
  // stable_sort on position interleaves them back into page order.
  collect_headings(kLevel2, page, blocks);
  collect_headings(kLevel3, page, blocks);
  paragraph().for_each_match(page, [&](const Match& match) {
    std::string text = clean_fragment(match.group(1));
    // Paragraphs under 10 bytes or containing a noise word are dropped; headings are kept whatever
    // their words.
    if (text.size() >= kMinPageParagraphBytes && !kPageNoise.is_match(text)) {
      blocks.push_back({match.start(), std::move(text)});
    }
  });
  if (!blocks.empty()) {
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.position < b.position; });
    std::string joined;
    for (const auto& block : blocks) {
      if (!joined.empty()) joined += "\n\n";
      joined += block.text;
    }
    // The joined blocks need 120 alphabetic characters to be used; otherwise the whole page's text
    // is tried with the same threshold, and failing that the result is empty.
    if (count_alpha_chars(joined) >= kMinAlphabetic) return joined;
  }
  std::string whole = clean_fragment(page);
  return count_alpha_chars(whole) >= kMinAlphabetic ? whole : std::string();
}

const Regex& section_noise() {
  static const Regex kSectionNoise{
      R"((?i)\b(video|seekbar|volume|read the article|subscribe|captcha|your email)\b)"};
  return kSectionNoise;
}

// Paragraphs containing any of these phrases are dropped by keep_content_line in both section
// paths.
const Regex& related_products() {
  static const Regex kRelatedProducts{
      R"((?i)\b(related\s+products|code\s+to\s+cloud\s+platform|cortex|cortex\s+cloud|prisma|unit\s+42\s+incident\s+response|unit\s+42\s+ai\s+security\s+assessment)\b)"};
  return kRelatedProducts;
}

// The section's paragraphs: its <p> elements, or when it has none its text
// split at block tags and blank lines.
std::vector<std::string> section_paragraphs(std::string_view section) {
  std::vector<std::string> kept;
  paragraph().for_each_match(section, [&](const Match& match) {
    if (auto text = keep_content_line(clean_fragment(match.group(1)), section_noise(),
                                      related_products())) {
      kept.push_back(std::move(*text));
    }
  });
  // The text split runs whenever no p element survives the filters, including a section whose p
  // elements were all noise.
  if (!kept.empty()) return kept;
  // Block tags are broken first, before every remaining tag becomes a space.
  const std::string spaced = any_tag().replace_all(break_block_tags(section), " ");
  std::vector<std::string> lines;
  for (const auto line : split_lines(spaced)) lines.push_back(normalize_section_line(line));
  for (const auto& candidate : group_paragraphs(lines)) {
    if (auto text = keep_content_line(candidate, section_noise(), related_products())) {
      kept.push_back(std::move(*text));
    }
  }
  return kept;
}

std::string section_mode(std::string_view rest) {
  static const Regex kNextHeading{R"((?is)<h2[^>]*>.*?</h2>|<h3[^>]*>.*?</h3>)"};
  // Without a further h2 or h3 heading the section runs to the end of the page.
  const auto next = kNextHeading.find(rest);
  const auto paragraphs = section_paragraphs(rest.substr(0, next ? next->start() : rest.size()));
  const auto lead = std::find_if(paragraphs.begin(), paragraphs.end(),
                                 [](const std::string& p) { return is_prose_paragraph(p); });
  if (lead == paragraphs.end()) return "";
  std::string result = *lead;
  // A 180-byte lead gets the next prose paragraph appended after a space; a 300-byte lead stands
  // alone.
  if (result.size() < kShortLeadBytes) {
    const auto follower = std::find_if(lead + 1, paragraphs.end(),
                                       [](const std::string& p) { return is_prose_paragraph(p); });
    if (follower != paragraphs.end()) result += " " + *follower;
  }
  if (count_alpha_chars(result) < kMinAlphabetic) return "";
  const std::string spaced = horizontal_space().replace_all(text::trim(result), " ");
  // The 1500-byte cap is applied after spaces are collapsed, so it counts the final text.
  return std::string(text::cut_to_bytes(spaced, kMaxSectionBytes));
}

// The first Executive Summary heading (h1 to h4, the words possibly wrapped in
// further tags). Searched around the words, so that runs of tags that every
// heading start would rescan cannot make the search quadratic.
std::optional<Match> executive_summary_heading(std::string_view page) {
  static const Regex kExecutiveSummary{
      R"((?is)<h[1-4][^>]*>\s*(?:<[^>]+>)*\s*Executive\s+Summary\s*(?:<[^>]+>)*\s*</h[1-4]>)"};
  static const Regex kWords{R"((?i)Executive\s+Summary)"};
  // The heading's tags may reach 1024 bytes on each side of its words; a heading whose tags run
  // further is not found here.
  return find_around_anchor(kExecutiveSummary, kWords, page, kHeadingTagReach, kHeadingTagReach);
}

}  // namespace

std::string extract_main_text(std::string_view html) {
  const std::string page = cleaned_page(html);
  if (const auto heading = executive_summary_heading(page)) {
    // The section starts right after the heading's closing tag.
    return section_mode(std::string_view(page).substr(heading->end()));
  }
  return page_mode(page);
}

bool is_prose_paragraph(std::string_view paragraph) {
  // The length test passes with 12 words or any '.', so "Ok." passes it while eleven words without
  // a full stop fail.
  if (text::word_count(paragraph) < kMinProseWords &&
      paragraph.find('.') == std::string_view::npos) {
    return false;
  }
  std::size_t alphabetic = 0;
  std::size_t lowercase = 0;
  // Code points are counted, not bytes, so a multibyte letter counts once.
  for (std::size_t at = 0; at < paragraph.size();) {
    const auto decoded = text::decode_at(paragraph, at);
    alphabetic += text::is_alphabetic(decoded.code_point) ? 1 : 0;
    lowercase += text::is_lowercase(decoded.code_point) ? 1 : 0;
    at += decoded.length;
  }
  // A text without letters, such as "12.5.", would otherwise divide by zero.
  if (alphabetic == 0) return false;
  // "Hello World." has 8 lowercase letters of 10, a share of 0.8, and passes; "BREAKING NEWS." has
  // a share of 0 and fails.
  return static_cast<float>(lowercase) / static_cast<float>(alphabetic) >= kMinLowercaseShare;
}

std::string normalize_section_line(std::string_view line) {
  return std::string(text::trim(horizontal_space().replace_all(text::trim(line), " ")));
}

std::optional<std::string> keep_content_line(std::string_view paragraph, const Regex& noise,
                                             const Regex& related_products) {
  const std::string_view trimmed = text::trim(paragraph);
  // Noise and product phrases are tested on the trimmed text, and the result is a copy the caller
  // owns.
  if (trimmed.empty() || noise.is_match(trimmed) || related_products.is_match(trimmed)) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace zelvo::ingest
