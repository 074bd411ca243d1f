/*
 * Picks the text stored for an article on the research host. extract_article tests the host, then
 * splits on whether the given text is weak. Weak text goes to replace_weak_text and usable text to
 * refine_usable_text, and both keep the text passed in when nothing better turns up.
 */
#include "ingest/article/vendor_article.hpp"

#include <optional>

#include "common/text/text.hpp"
#include "ingest/article/main_text.hpp"
#include "ingest/article/script_noise.hpp"
#include "ingest/article/vendor_hosts.hpp"
#include "ingest/fetch/amp_fetch.hpp"
#include "summarize/key_section.hpp"

namespace zelvo::ingest {
namespace {

// The key section of `html`, else its main text when that is not empty.
std::optional<std::string> best_text(std::string_view html) {
  if (auto section = extract_key_section(html)) return section;
  std::string main_text = extract_main_text(html);
  if (main_text.empty()) return std::nullopt;
  return main_text;
}

// The AMP page is always fetched here, and its best text wins. page_html is tried only when that
// fetch or its text gives nothing.
std::string replace_weak_text(std::string text, const http::Client& client, const Url& url,
                              std::string_view page_html) {
  if (const auto amp = fetch_article_with_amp_fallback(client, url.href())) {
    if (auto better = best_text(*amp)) return std::move(*better);
  }
  if (auto better = best_text(page_html)) return std::move(*better);
  return text;
}

// The page's own key section comes first, so the AMP page is fetched only when it has none. Main
// text is never used on this path.
std::string refine_usable_text(std::string text, const http::Client& client, const Url& url,
                               std::string_view page_html) {
  if (auto section = extract_key_section(page_html)) return std::move(*section);
  if (const auto amp = fetch_article_with_amp_fallback(client, url.href())) {
    if (auto section = extract_key_section(*amp)) return std::move(*section);
  }
  return text;
}

}  // namespace

std::string extract_article(std::string text, const http::Client& client, const Url& url,
                            std::string_view page_html, std::string_view research_host) {
  if (!is_vendor_research_host(url.host(), research_host)) return text;
  // A text of only whitespace counts as blank.
  const bool weak = text::trim(text).empty() || looks_like_script_noise(text);
  if (weak) return replace_weak_text(std::move(text), client, url, page_html);
  return refine_usable_text(std::move(text), client, url, page_html);
}

}  // namespace zelvo::ingest
