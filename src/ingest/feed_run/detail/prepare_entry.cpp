#include "ingest/feed_run/detail/prepare_entry.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "common/core/byte_budget.hpp"
#include "common/html/html.hpp"
#include "common/platform/allocator_settings.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "extract/detection_rules.hpp"
#include "ingest/article/article_text.hpp"
#include "ingest/feed_run/entry_page.hpp"
#include "ingest/feeds/entry_link.hpp"
#include "ingest/store/ready_entry.hpp"
#include "summarize/main_text.hpp"

namespace zelvo::ingest {
namespace {

std::optional<UtcTime> entry_time(const FeedEntry& entry) {
  return entry.published ? entry.published : entry.updated;
}

bool outside_window(const FeedEntry& entry, const TimeWindow* window) {
  if (window == nullptr) return false;
  const auto time = entry_time(entry);
  return !time || !window->contains(*time);
}

// The link to fetch for `entry`, or none after reporting why it is skipped.
std::optional<std::string> usable_link(const FeedJob& job, const FeedPipeline& pipeline,
                                       const EntryLines& lines, const FeedEntry& entry) {
  auto link = choose_entry_link(entry);
  const std::string feed_url(job.feed_url);
  if (!link) {
    lines.warnings.report("entry without link", "entry without link in " + feed_url);
  } else if (pipeline.reject_piped_links && link->find('|') != std::string::npos) {
    lines.warnings.report("bad url candidate",
                          "bad url candidate (has '|'): " + *link + "  feed=" + feed_url);
    link.reset();
  }
  return link;
}

std::optional<std::string> fetch_page(const FeedJob& job, const FeedPipeline& pipeline,
                                      const EntryLines& lines, const std::string& link,
                                      const Url* url) {
  if (pipeline.page_route == PageRoute::once) {
    return fetch_page_once(job.client, link, lines.warnings);
  }
  const std::string host(url ? url->hostname() : std::string_view());
  return fetch_entry_page(job.client, link, host, lines.warnings);
}

// The text to store with its side text, or none after reporting why the
// entry is skipped.
std::optional<ArticleText> entry_text(const FeedJob& job, const FeedPipeline& pipeline,
                                      const EntryLines& lines, const std::string& link,
                                      const Url* url, const std::string& page) {
  if (pipeline.text_rule == TextRule::article) {
    return build_article_text({.client = job.client,
                               .link = url,
                               .page_html = page,
                               .selector_second_pass = pipeline.window != nullptr});
  }
  summarize::MainText main = summarize::html_to_main_text_and_side(page);
  if (text::trim(main.text).empty()) {
    lines.warnings.report("no extractable content", "no extractable content, skipping: " + link);
    return std::nullopt;
  }
  return ArticleText{.text = std::move(main.text),
                     .side_text = std::move(main.side_text),
                     .reader_text = std::move(main.reader_text)};
}

// Pages are parsed from their first 16 MiB only (html::ParseLimits); what
// lies beyond, indicators included, is not stored, so the cut is said.
void report_cut_page(const EntryLines& lines, const std::string& link, const std::string& page) {
  const std::size_t parsed_bytes = html::ParseLimits{}.max_input_bytes;
  if (page.size() <= parsed_bytes) return;
  lines.warnings.report("page cut",
                        fmt::format("page cut to its first {} MiB of {} bytes, the rest is "
                                    "not read: {}",
                                    parsed_bytes >> 20, page.size(), link));
}

// Page bytes that the entries of all feed tasks of this process may hold at
// once, from the fetched page to its text: a parse builds several
// times its input, so large pages wait for one another instead.
constexpr std::size_t kPageBytesInFlight = std::size_t{48} << 20;

ByteBudget& page_budget() {
  static ByteBudget budget(kPageBytesInFlight);
  return budget;
}

// After a page this large, the memory its parse used is given back to the
// system; otherwise each feed task's thread would keep its own peak.
constexpr std::size_t kLargePageBytes = std::size_t{4} << 20;

// The text of the page at `link`, or none after reporting why the entry is
// skipped. The page's bytes are held under the process's page budget only
// while the text is built from them.
std::optional<ArticleText> page_text(const FeedJob& job, const FeedPipeline& pipeline,
                                     const EntryLines& lines, const std::string& link) {
  const auto url = Url::parse(link);
  const Url* parsed = url ? &*url : nullptr;
  auto page = fetch_page(job, pipeline, lines, link, parsed);
  if (!page) return std::nullopt;
  const bool large_page = page->size() >= kLargePageBytes;
  std::optional<ByteBudget::Lease> page_bytes(page_budget().take(page->size()));
  report_cut_page(lines, link, *page);
  auto text = entry_text(job, pipeline, lines, link, parsed, *page);
  page.reset();  // the text is what is stored: the page is not held beside it
  page_bytes.reset();
  if (large_page) platform::return_free_memory();
  return text;
}

void prepare_parts(const FeedJob& job, const FeedPipeline& pipeline, EntryWork& work,
                   const FeedEntry& entry) {
  if (outside_window(entry, pipeline.window)) return;
  const auto link = usable_link(job, pipeline, work.lines, entry);
  if (!link) return;
  work.link = *link;
  auto text = page_text(job, pipeline, work.lines, *link);
  if (!text) return;
  const std::string searched = text->searched();
  work.rules = extract::find_detection_artifacts(searched);
  work.ready = ready_entry(entry, std::move(text->text), searched, text->side_text, job.now,
                           pipeline.tag_items);
}

}  // namespace

StepOutcome prepare_entry(const FeedJob& job, const FeedPipeline& pipeline, EntryWork& work,
                          const FeedEntry& entry) {
  try {
    prepare_parts(job, pipeline, work, entry);
    return std::nullopt;
  } catch (const std::exception& error) {
    work.ready.reset();
    return failed(StepKind::entry, work.lines.feed_skips, "entry failed",
                  "entry skipped in " + std::string(job.feed_url) + ": " + error.what());
  }
}

}  // namespace zelvo::ingest
