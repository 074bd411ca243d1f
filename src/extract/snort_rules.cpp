// The Snort/Suricata pass of the rule finder.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "extract/detection_rules.hpp"
#include "extract/rule_text.hpp"

namespace zelvo::extract {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

const Regex& snort_header_re() {
  static const Regex re(R"((?ix)
      ^\s*
      (alert|drop|reject|pass|log|sdrop)\s+
      (tcp|udp|icmp|ip|
       http|tls|dns|ftp|smtp|ssh|dcerpc|modbus|enip|sip|dhcp|imap|pop3)
      \s+
      .+
      \()");
  return re;
}

const Regex& snort_msg_re() {
  static const Regex re(R"re((?is)\bmsg\s*:\s*"([^"]+)")re");
  return re;
}

const Regex& snort_sid_re() {
  static const Regex re(R"((?i)\bsid\s*:\s*(\d+)\s*;)");
  return re;
}

// Answers "the first index at or after `from` whose value is at most
// `limit`" in logarithmic time (a segment tree of minima).
class FirstAtMost {
 public:
  explicit FirstAtMost(const std::vector<std::int64_t>& values)
      : size_(values.size()), min_(4 * std::max<std::size_t>(size_, 1)) {
    if (size_ > 0) build(1, 0, size_, values);
  }

  std::size_t find(std::size_t from, std::int64_t limit) const {
    return from < size_ ? search(1, 0, size_, from, limit) : kNone;
  }

 private:
  void build(std::size_t node, std::size_t lo, std::size_t hi,
             const std::vector<std::int64_t>& values) {
    if (hi - lo == 1) {
      min_[node] = values[lo];
      return;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    build(2 * node, lo, mid, values);
    build(2 * node + 1, mid, hi, values);
    min_[node] = std::min(min_[2 * node], min_[2 * node + 1]);
  }

  std::size_t search(std::size_t node, std::size_t lo, std::size_t hi, std::size_t from,
                     std::int64_t limit) const {
    if (hi <= from || min_[node] > limit) return kNone;
    if (hi - lo == 1) return lo;
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t left = search(2 * node, lo, mid, from, limit);
    return left != kNone ? left : search(2 * node + 1, mid, hi, from, limit);
  }

  std::size_t size_;
  std::vector<std::int64_t> min_;
};

bool has_rule_option_mark(std::string_view line) {
  const std::string lower = ascii::to_lower(line);
  return lower.find("msg:") != std::string::npos || lower.find("sid:") != std::string::npos ||
         lower.find("content:") != std::string::npos || lower.find(';') != std::string::npos;
}

// The parentheses of one line that nest a rule's options: those outside
// double-quoted strings (msg:"stage (2) beacon", content:")|00|"), where a
// backslash escapes the next character. A line whose quotes do not close
// counts every parenthesis, as a line without strings does. `header_depth`
// is the depth at the line's end when a ")" before its first "(" counts for
// nothing.
struct LineParentheses {
  std::int64_t opens = 0;
  std::int64_t closes = 0;
  std::int64_t header_depth = 0;
};

bool quotes_close(std::string_view line) {
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (quoted && line[at] == '\\') {
      ++at;
    } else if (line[at] == '"') {
      quoted = !quoted;
    }
  }
  return !quoted;
}

LineParentheses line_parentheses(std::string_view line) {
  const bool skip_strings = quotes_close(line);
  LineParentheses counted;
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (skip_strings && quoted && c == '\\') {
      ++at;
    } else if (skip_strings && c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      continue;
    } else if (c == '(') {
      ++counted.opens;
      ++counted.header_depth;
    } else if (c == ')') {
      ++counted.closes;
      if (counted.opens > 0) --counted.header_depth;
    }
  }
  return counted;
}

// Per-line counts, summed from the first line, so that a run of lines can be
// judged without gathering it: a header whose parentheses never close would
// otherwise make every later header line rescan the rest of the text.
class LineTotals {
 public:
  explicit LineTotals(const std::vector<std::string_view>& lines) {
    std::int64_t opens = 0, closes = 0, marks = 0;
    for (const std::string_view line : lines) {
      const LineParentheses parentheses = line_parentheses(line);
      opens += parentheses.opens;
      closes += parentheses.closes;
      marks += has_rule_option_mark(line) ? 1 : 0;
      opens_.push_back(opens);
      closes_.push_back(closes);
      marks_.push_back(marks);
      depth_.push_back(opens - closes);
    }
  }

  std::int64_t opens(std::size_t first, std::size_t last) const {
    return range(opens_, first, last);
  }
  std::int64_t closes(std::size_t first, std::size_t last) const {
    return range(closes_, first, last);
  }
  std::int64_t marks(std::size_t first, std::size_t last) const {
    return range(marks_, first, last);
  }
  // Running parenthesis depth at the end of each line.
  const std::vector<std::int64_t>& depth() const { return depth_; }

 private:
  static std::int64_t range(const std::vector<std::int64_t>& sums, std::size_t first,
                            std::size_t last) {
    return sums[last] - (first > 0 ? sums[first - 1] : 0);
  }

  std::vector<std::int64_t> opens_, closes_, marks_, depth_;
};

std::string snort_rule_name(std::string_view rule) {
  if (const auto msg = snort_msg_re().find(rule)) {
    const std::string_view message = text::trim(msg->group(1));
    if (!message.empty()) return std::string(message);
  }
  if (const auto sid = snort_sid_re().find(rule)) return "sid:" + std::string(sid->group(1));
  return "snort_rule";
}

class SnortScan {
 public:
  explicit SnortScan(std::string_view text)
      : lines_(split_rule_lines(text)), totals_(lines_), first_at_most_(totals_.depth()) {}

  std::vector<std::string> run() {
    std::size_t i = 0;
    while (i < lines_.size()) {
      if (!snort_header_re().is_match(lines_[i])) {
        ++i;
        continue;
      }
      const std::size_t last = closing_line(i);
      if (last == kNone || !accepted(i, last)) {
        ++i;
        continue;
      }
      take(normalize_rule_lines(text::trim(join(i, last))));
      i = last + 1;
    }
    return std::move(rules_);
  }

 private:
  // The first line from header `i` on at whose end the parentheses opened so
  // far are closed again, or kNone when the text ends first.
  std::size_t closing_line(std::size_t i) const {
    const std::int64_t depth = line_parentheses(lines_[i]).header_depth;
    if (depth <= 0) return i;
    return first_at_most_.find(i + 1, totals_.depth()[i] - depth);
  }

  bool accepted(std::size_t first, std::size_t last) const {
    if (totals_.opens(first, last) != totals_.closes(first, last)) return false;
    if (totals_.marks(first, last) == 0) return false;
    return snort_header_re().is_match(text::trim(lines_[first]));
  }

  std::string join(std::size_t first, std::size_t last) const {
    std::string buffer;
    for (std::size_t k = first; k <= last; ++k) {
      if (k > first) buffer += '\n';
      buffer.append(lines_[k]);
    }
    return buffer;
  }

  void take(std::string rule) {
    if (seen_.insert(rule).second) rules_.push_back(std::move(rule));
  }

  std::vector<std::string_view> lines_;
  LineTotals totals_;
  FirstAtMost first_at_most_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> rules_;
};

}  // namespace

std::vector<DetectionArtifact> find_snort_rules(std::string_view text) {
  return named_artifacts("snort", SnortScan(text).run(), snort_rule_name);
}

}  // namespace zelvo::extract
