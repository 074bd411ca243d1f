/*
 * Builds an entry's held line streams and its step failures, and sizes its work for the writer's
 * queue. All three reporters write into the one held error buffer, so write_to gives the progress
 * text, then every skip and warning line in the order said.
 */
#include "ingest/feed_run/detail/entry_work.hpp"

#include <utility>

namespace zelvo::ingest {

// held_errors_ is declared before the reporters, so it exists when they bind to it.
EntryLines::EntryLines(const FeedOutput& output, std::string_view prefix)
    : feed_skips(output.skips.with_prefix(std::string(prefix)).writing_to(held_errors_)),
      warnings(output.skips.with_prefix("[!] ").writing_to(held_errors_)),
      rule_skips(output.skips.with_prefix("[rules] ").writing_to(held_errors_)) {}

void EntryLines::write_to(const FeedOutput& output) const {
  if (const std::string text = progress_text_.str(); !text.empty()) output.progress.text(text);
  if (const std::string text = error_text_.str(); !text.empty()) {
    output.skips.writer().text(text);
  }
}

StepFailure failed(StepKind kind, const SkipReporter& reporter, std::string_view skip_kind,
                   std::string line) {
  return {.error = std::current_exception(),
          .kind = kind,
          .reporter = &reporter,
          .skip_kind = std::string(skip_kind),
          .line = std::move(line)};
}

StepFailure failed_without_line(StepKind kind) {
  return {.error = std::current_exception(),
          .kind = kind,
          .reporter = nullptr,
          .skip_kind = {},
          .line = {}};
}

// Counts only string bytes (link, content, indicator values, rule contents), not object overhead.
std::size_t EntryWork::bytes() const {
  std::size_t total = link.size();
  if (ready) {
    total += ready->content.size();
    for (const auto& ioc : ready->iocs) total += ioc.value.size();
  }
  for (const auto& rule : rules) total += rule.content.size();
  return total;
}

}  // namespace zelvo::ingest
