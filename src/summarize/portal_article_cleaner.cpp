/*
 * Picks an article body out of a portal page that is already plain text, line by line. The text is
 * split into trimmed non-empty lines held as views into `text`. A start line is chosen by the
 * title's position, then by the first prose line, then by the first line the navigation test
 * rejects. From there lines are taken up to an end marker, skipping sidebar and byline lines; the
 * first taken line holding the title is then dropped and the rest joined. is_portal_footer_line is
 * also used by the portal summary, so its word lists shape both outputs.
 */
#include "summarize/portal_article_cleaner.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "summarize/cleaner_text.hpp"
#include "summarize/summary_settings.hpp"

namespace zelvo::summarize {
namespace {

using Lines = std::vector<std::string_view>;

constexpr std::array<std::string_view, 40> kNavWords = {
    "主站",     "分类",     "特色",     "热点",     "工具",     "漏洞",     "人物志",   "活动",
    "安全招聘", "攻防演练", "政策法规", "报告",     "专辑",     "培训站",   "商城",     "用户服务",
    "行业服务", "政 府",    "CNCERT",   "CNNVD",    "会员体系", "产品名录", "企业空间", "知识大陆",
    "搜索",     "创作中心", "登录",     "注册",     "云安全",   "AI安全",   "开发安全", "终端安全",
    "数据安全", "Web安全",  "基础安全", "企业安全", "关基安全", "移动安全", "系统安全", "其他安全",
};
// Example: a 20-character line holding "登录" and "注册" is a navigation bar; the same two words in a
// 100-character line are not, unless two more navigation words appear in it.
constexpr std::size_t kNavHitsShortLine = 2;
constexpr std::size_t kNavShortLineChars = 80;
constexpr std::size_t kNavHitsAnyLine = 4;

constexpr std::array<std::string_view, 17> kSidebarWords = {
    "关注",  "展开更多", "相关推荐", "文章目录", "被以下专辑收录", "收入我的专辑",
    "关 注", "文章数",   "关注者",   "所属地",   "客服",           "微信",
    "阅读",  "评论",     "点赞",     "分享",     "收藏",
};
// Lengths are counted in code points after trimming, so a 40-character line of CJK text can be up
// to 120 bytes.
constexpr std::size_t kSidebarLineChars = 40;

constexpr std::array<std::string_view, 3> kPortalNameCompanions = {"主站", "分类",
                                                                   "网络安全行业门户"};
constexpr std::array<std::string_view, 16> kFooterMenuWords = {
    "云安全", "AI安全", "开发安全", "终端安全", "数据安全", "Web安全", "基础安全", "资讯",
    "快讯",   "专题",   "专栏",     "工具",     "招聘",     "投稿",    "登录",     "注册",
};
constexpr std::size_t kFooterMenuHits = 3;
constexpr std::size_t kFooterLineChars = 60;

constexpr std::array<std::string_view, 9> kEndMarkers = {
    "Copyright",   "All Rights Reserved", "沪ICP备", "公安网备", "var _czc",
    "function(){", "document.",           "<script", "</script",
};

constexpr std::string_view kBylineStart = "本文由";
constexpr std::array<std::string_view, 3> kBylineSeparators = {" ", ":", "\uFF1A"};

constexpr std::array<char32_t, 5> kProseMarks = {U'\uFF0C', U'\u3002', U'\uFF01', U'\uFF1F',
                                                 U'\uFF1B'};
constexpr std::size_t kProseMinChars = 28;
constexpr float kProseMinCjkShare = 0.4f;
// Bounds the prose search, so a long page without a prose line costs at most 250 line tests.
constexpr std::size_t kProseScanLines = 250;

// The ranges are CJK Unified Ideographs, Extension A, CJK Symbols and Punctuation, and Halfwidth
// and Fullwidth Forms. The marks in kProseMarks therefore also count toward the CJK share.
bool is_cjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

struct CharCounts {
  std::size_t all = 0;
  std::size_t cjk = 0;
  bool prose_mark = false;
};

// Counts code points, not bytes, by stepping over each decoded character's length. One pass gives
// the length, the CJK count and the mark flag together.
CharCounts count_chars(std::string_view line) {
  CharCounts counts;
  for (std::size_t at = 0; at < line.size();) {
    const auto c = text::decode_at(line, at);
    ++counts.all;
    if (is_cjk(c.code_point)) ++counts.cjk;
    if (std::find(kProseMarks.begin(), kProseMarks.end(), c.code_point) != kProseMarks.end()) {
      counts.prose_mark = true;
    }
    at += c.length;
  }
  return counts;
}

bool is_prose_line(std::string_view line) {
  const CharCounts counts = count_chars(line);
  // Example: a 30-character line with 15 CJK characters and a '，' has a share of 0.5 and goes on
  // to the navigation and sidebar tests; a 27-character line never passes. The 28-character
  // minimum also keeps the division below from dividing by zero.
  if (counts.all < kProseMinChars || !counts.prose_mark) return false;
  const float share = static_cast<float>(counts.cjk) / static_cast<float>(counts.all);
  return share >= kProseMinCjkShare && !is_portal_nav_line(line) && !is_portal_sidebar_line(line);
}

// Two digits, ':', two digits, and optionally ':' and two digits.
bool is_time_token(std::string_view token) {
  const auto digits_at = [&](std::size_t at) {
    return ascii::is_digit(token[at]) && ascii::is_digit(token[at + 1]);
  };
  // The length is checked before any index is read, so digits_at never reads past the token.
  // "10:30" and "10:30:15" pass; "1:30" and "10:3" do not.
  if (token.size() != 5 && token.size() != 8) return false;
  if (!digits_at(0) || token[2] != ':' || !digits_at(3)) return false;
  return token.size() == 5 || (token[5] == ':' && digits_at(6));
}

bool is_stamp_line(std::string_view line) {
  const auto tokens = text::split_words(line);
  // An empty token list gives false, so a blank line is not a stamp; the sidebar test catches
  // blank lines separately.
  return !tokens.empty() && std::all_of(tokens.begin(), tokens.end(), [](std::string_view token) {
    return is_numeric_date(token) || is_time_token(token);
  });
}

bool is_rule_line(std::string_view line) {
  // An empty line returns true, since the loop then never runs.
  for (std::size_t at = 0; at < line.size();) {
    const auto c = text::decode_at(line, at);
    if (c.code_point != U'-' && c.code_point != U'.' && c.code_point != U'\u2022' &&
        c.code_point != U'\u00B7') {
      return false;
    }
    at += c.length;
  }
  return true;
}

bool is_byline(std::string_view line) {
  if (!line.starts_with(kBylineStart)) return false;
  const std::string_view rest = line.substr(kBylineStart.size());
  // Only "本文由" alone, or followed by a space, ':' or '：', counts as a byline, so a sentence
  // starting "本文由于" is kept.
  return rest.empty() || starts_with_any(rest, kBylineSeparators);
}

bool has_end_marker(std::string_view line) { return contains_any(line, kEndMarkers); }

// The returned views point into `text` and are valid only while the caller's text is.
Lines non_empty_lines(std::string_view text) {
  Lines lines;
  for (const std::string_view raw : split_lines(text)) {
    const std::string_view line = text::trim(raw);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Finds the title in lines; one searcher serves every line.
class TitleFinder {
 public:
  // The searcher keeps iterators into `title`, which must outlive the finder. An empty title would
  // match at the start of every non-empty line, so clean_portal_article only searches with a
  // non-empty one.
  explicit TitleFinder(std::string_view title) : searcher_(title.begin(), title.end()) {}

  bool in(std::string_view line) const {
    return std::search(line.begin(), line.end(), searcher_) != line.end();
  }

 private:
  std::boyer_moore_horspool_searcher<std::string_view::const_iterator> searcher_;
};

// The line after the second line holding the title (the only one when it
// stands once), at most the last line.
std::optional<std::size_t> start_after_title(const Lines& lines, const TitleFinder& title) {
  // Keeps the latest hit and stops at the second, so a title that appears three times still starts
  // the body after its second appearance.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!title.in(lines[i])) continue;
    const bool second = found.has_value();
    found = i;
    if (second) break;
  }
  if (!found) return std::nullopt;
  // The caller passes at least one line, so size() - 1 cannot wrap. A title on the last line makes
  // that last line the start.
  return std::min(*found + 1, lines.size() - 1);
}

std::optional<std::size_t> first_prose_line(const Lines& lines) {
  const std::size_t scan = std::min(lines.size(), kProseScanLines);
  for (std::size_t i = 0; i < scan; ++i) {
    if (is_prose_line(lines[i])) return i;
  }
  return std::nullopt;
}

std::size_t first_non_nav_line(const Lines& lines) {
  const auto found = std::find_if(lines.begin(), lines.end(),
                                  [](std::string_view line) { return !is_portal_nav_line(line); });
  // When every line is navigation, this is lines.size() and the caller takes no line.
  return static_cast<std::size_t>(found - lines.begin());
}

}  // namespace

bool is_portal_nav_line(std::string_view line) {
  line = text::trim(line);
  const std::size_t hits = count_present(line, kNavWords);
  if (hits >= kNavHitsAnyLine) return true;
  return hits >= kNavHitsShortLine && text::code_point_count(line) <= kNavShortLineChars;
}

bool is_portal_sidebar_line(std::string_view line) {
  line = text::trim(line);
  if (is_stamp_line(line)) return true;
  if (contains_any(line, kSidebarWords) && text::code_point_count(line) <= kSidebarLineChars) {
    return true;
  }
  return line.empty() || is_rule_line(line);
}

bool is_portal_footer_line(std::string_view line) {
  line = text::trim(line);
  if (line.find(settings::kCjkPortalName) != line.npos &&
      contains_any(line, kPortalNameCompanions)) {
    return true;
  }
  return count_present(line, kFooterMenuWords) >= kFooterMenuHits &&
         text::code_point_count(line) <= kFooterLineChars;
}

std::string clean_portal_article(std::string_view text, std::string_view title) {
  const Lines lines = non_empty_lines(text);
  if (lines.empty()) return {};
  title = text::trim(title);
  const TitleFinder title_finder(title);

  std::optional<std::size_t> start;
  if (!title.empty()) start = start_after_title(lines, title_finder);
  if (!start) start = first_prose_line(lines);
  // Example: a one-line text holding the title gets start 0 (clamped), which falls back here. A
  // prose line at index 0 does the same.
  if (!start || *start == 0) start = first_non_nav_line(lines);

  std::vector<std::string_view> taken;
  for (std::size_t i = *start; i < lines.size(); ++i) {
    if (has_end_marker(lines[i])) break;
    // A sidebar or byline line is skipped, not a stop, so the body runs on past author cards and
    // share buttons until an end marker.
    if (is_portal_sidebar_line(lines[i]) || is_byline(lines[i])) continue;
    taken.push_back(lines[i]);
  }
  // Only the first taken line with the title goes; later repeats stay. Searching `taken` rather
  // than `lines` means a title line before the start is not counted.
  if (!title.empty()) {
    const auto with_title = std::find_if(
        taken.begin(), taken.end(), [&](std::string_view line) { return title_finder.in(line); });
    if (with_title != taken.end()) taken.erase(with_title);
  }

  std::string out;
  for (const std::string_view line : taken) {
    if (!out.empty()) out += '\n';
    out.append(line);
  }
  return out;
}

}  // namespace zelvo::summarize
