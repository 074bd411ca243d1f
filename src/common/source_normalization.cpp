#include "common/source_normalization.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <unordered_set>

namespace zelvo::config {
namespace {

// U8_NEXT and U8_PREV give a negative value for an ill-formed sequence; it is rejected here, so
// such bytes are never trimmed.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Removes Unicode white space at both ends. Bytes that are not UTF-8 count as
// text, never as white space.
std::string_view trim_white_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (!is_white_space(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Keeps the first of each URL in input order, comparing bytes exactly. The set holds views into
// the elements of urls.
std::vector<std::string> unique_feed_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& url : urls) {
    if (seen.insert(url).second) out.push_back(url);
  }
  return out;
}

std::string source_host_key(std::string_view host) {
  std::string key = ascii_lower(trim_white_space(host));
  constexpr std::string_view kPrefix = "www.";
  std::size_t start = 0;
  while (key.compare(start, kPrefix.size(), kPrefix) == 0) start += kPrefix.size();
  return key.substr(start);
}

std::string normalize_confidence(std::string_view word) {
  const std::string lowered = ascii_lower(trim_white_space(word));
  if (lowered == "hi" || lowered == "high") return "High";
  if (lowered == "lo" || lowered == "low") return "Low";
  // Any other word, including "medium" and the empty word, gives "Medium".
  return "Medium";
}

SourceMetaMap normalize_source_meta(const SourceMetaMap& meta) {
  SourceMetaMap out;
  for (const auto& [host, entry] : meta) {
    SourceMeta normalized = entry;
    if (normalized.confidence) normalized.confidence = normalize_confidence(*normalized.confidence);
    // Hosts that reduce to the same key collapse into one entry, and the one iterated later wins.
    out.insert_or_assign(source_host_key(host), std::move(normalized));
  }
  return out;
}

}  // namespace zelvo::config
