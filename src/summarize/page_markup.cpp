#include "summarize/page_markup.hpp"

#include <optional>
#include <unordered_set>
#include <utility>

#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "summarize/cleaner_text.hpp"

namespace zelvo::summarize {
namespace {

constexpr std::size_t kReportParagraphs = 3;
constexpr std::size_t kMaxBytesBeforeAppending = 1799;

// A markup block: from a match of `opener` (for elements, up to the first
// '>' after it) to the end of the first match of `closer` after that.
struct BlockKind {
  const Regex& opener;
  bool opener_is_tag;
  const Regex& closer;
};

// Where the opening part of a block that starts with `open` ends, or nothing
// when the element's opening tag is never closed by a '>'.
std::optional<std::size_t> opener_end(std::string_view text, const Match& open, bool is_tag) {
  if (!is_tag) return open.end();
  const std::size_t gt = text.find('>', open.end());
  if (gt == std::string_view::npos) return std::nullopt;
  return gt + 1;
}

// `text` with every block of `kind` replaced by one space. The leftmost
// opener decides: when it has no end or no closer after it, no later opener
// can have one either, so the scan stops there.
std::string replace_blocks(std::string_view text, const BlockKind& kind) {
  std::string out;
  std::size_t copied = 0;
  while (copied < text.size()) {
    const auto open = kind.opener.find(text, copied);
    if (!open) break;
    const auto body = opener_end(text, *open, kind.opener_is_tag);
    if (!body) break;
    const auto close = kind.closer.find(text, *body);
    if (!close) break;
    out.append(text.substr(copied, open->start() - copied)).append(" ");
    copied = close->end();
  }
  return out.append(text.substr(copied));
}

// `text` with every tag ('<', at least one character other than '>', '>')
// replaced by one space.
std::string replace_tags(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos;) {
    const std::size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    if (gt == lt + 1) {
      lt = text.find('<', lt + 1);
      continue;
    }
    out.append(text.substr(copied, lt - copied)).append(" ");
    copied = gt + 1;
    lt = text.find('<', copied);
  }
  return out.append(text.substr(copied));
}

const BlockKind& script_blocks() {
  static const Regex kOpener{"(?i)<script"};
  static const Regex kCloser{"(?i)</script>"};
  static const BlockKind kind{kOpener, true, kCloser};
  return kind;
}

const BlockKind& style_blocks() {
  static const Regex kOpener{"(?i)<style"};
  static const Regex kCloser{"(?i)</style>"};
  static const BlockKind kind{kOpener, true, kCloser};
  return kind;
}

const BlockKind& comment_blocks() {
  static const Regex kOpener{"<!--"};
  static const Regex kCloser{"-->"};
  static const BlockKind kind{kOpener, false, kCloser};
  return kind;
}

}  // namespace

std::string page_markup_text(std::string_view html, CommentBlocks comments) {
  std::string text = break_block_tags(replace_literal(html, "\u00A0", " "));
  text = replace_blocks(text, script_blocks());
  text = replace_blocks(text, style_blocks());
  if (comments == CommentBlocks::Remove) text = replace_blocks(text, comment_blocks());
  return replace_tags(text);
}

std::vector<std::string> kept_paragraphs(std::vector<std::string> paragraphs, DropTest drop) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (std::string& paragraph : paragraphs) {
    if (drop(paragraph) || !seen.insert(text::to_lower(paragraph)).second) continue;
    kept.push_back(std::move(paragraph));
  }
  return kept;
}

std::string join_report_paragraphs(const std::vector<std::string>& paragraphs, std::size_t start) {
  std::string out = paragraphs[start];
  const std::size_t end = std::min(paragraphs.size(), start + kReportParagraphs);
  for (std::size_t i = start + 1; i < end && out.size() <= kMaxBytesBeforeAppending; ++i) {
    out.append("\n\n").append(paragraphs[i]);
  }
  return out;
}

}  // namespace zelvo::summarize
