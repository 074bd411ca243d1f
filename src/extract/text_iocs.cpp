#include "extract/text_iocs.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "common/db/write_retry.hpp"
#include "common/regex/regex.hpp"
#include "common/text/utf8.hpp"
#include "extract/indicator_check.hpp"
#include "extract/ioc_store.hpp"
#include "extract/ipv4_text.hpp"
#include "extract/refang.hpp"
#include "extract/text_ioc_scan.hpp"
#include "extract/url_candidate.hpp"

namespace zelvo::extract {

namespace {

// A refang buffer of this size or smaller stays with its thread after a call.
constexpr std::size_t kKeptRefangBytes = 16 << 20;

// The calling thread's refang buffer, lent for one call: it keeps its capacity
// from call to call, so refanging a text no longer than an earlier one touches
// no fresh memory. One grown past kKeptRefangBytes is let go at the end.
class RefangBuffer {
 public:
  RefangBuffer() = default;
  RefangBuffer(const RefangBuffer&) = delete;
  RefangBuffer& operator=(const RefangBuffer&) = delete;
  ~RefangBuffer() {
    if (text().capacity() > kKeptRefangBytes) std::string().swap(text());
  }

  std::string& text() {
    thread_local std::string buffer;
    return buffer;
  }
};

struct TextIocHash {
  std::size_t operator()(const TextIoc& ioc) const {
    const std::hash<std::string_view> hash;
    return hash(ioc.value) ^ (hash(ioc.type) << 1);
  }
};

// The first occurrence of each (type, value), in order.
std::vector<TextIoc> first_occurrences(const std::vector<TextIoc>& found) {
  std::unordered_set<TextIoc, TextIocHash> seen;
  seen.reserve(found.size());
  std::vector<TextIoc> distinct;
  for (const TextIoc& ioc : found) {
    if (seen.insert(ioc).second) distinct.push_back(ioc);
  }
  return distinct;
}

bool is_public_address(std::string_view text) {
  const std::optional<Ipv4Octets> octets = parse_dotted_quad(text, LeadingZeros::Rejected);
  return octets && !is_non_public_ipv4(*octets);
}

void add_all(const std::vector<std::string_view>& values, std::string_view type,
             std::vector<TextIoc>& found) {
  for (std::string_view value : values) found.push_back({type, value});
}

// Holds found values to the indicator check without asking it value by value
// (a found value is checked at the speed of the search): addresses and
// digests have their type's shape by the patterns that found them (ASCII
// digits and dots, hexadecimal digits of one length, all far below the length
// cap), and a link has been cut at its first refused character, so only a
// link's length is left to check. A link is not held to the check's URL
// shape: one the URL parser cannot read is kept as written, where the check
// would refuse it.
void add_link(std::string_view value, std::vector<TextIoc>& found) {
  if (value.size() <= kMaxIndicatorBytes && is_indicator_url(value)) {
    found.push_back({"url", value});
  }
}

// Where the first link inside [from, end) of `text` starts: "http://" or
// "https://" with no word character before it and a character after it.
// [from, end) is the rest of a match of the link pattern, so such a link's
// own match runs on to `end`.
std::optional<std::size_t> inner_link_start(std::string_view text, std::size_t from,
                                            std::size_t end) {
  for (std::size_t separator = text.find("://", from);
       separator != std::string_view::npos && separator + 3 < end;
       separator = text.find("://", separator + 1)) {
    std::size_t start = separator;
    for (std::string_view scheme : {std::string_view("https"), std::string_view("http")}) {
      if (separator >= from + scheme.size() &&
          text.substr(separator - scheme.size(), scheme.size()) == scheme) {
        start = separator - scheme.size();
        break;
      }
    }
    if (start == separator) continue;
    // The pattern, run on the text up to the first character after "://",
    // judges the character before the scheme.
    const std::size_t first = separator + 3;
    const std::string_view window = text.substr(0, first + text::decode_at(text, first).length);
    if (text_url_re().match_at(window, start)) return start;
  }
  return std::nullopt;
}

// A link ends at the first character no indicator may hold: a link that
// right-to-left text wraps in bidirectional controls, or one followed by a
// stray C1 character or by a joiner that stands before a value of its own,
// is the link without it (the invisible joiners inside a link are gone since
// the refang). A link of which nothing is left after "://" is no link. The
// rest of the match may hold links of its own ("https://a/x\u200Bhttps://b/y").
void add_links_of_match(std::string_view text, const LinkMatch& match,
                        std::vector<TextIoc>& found) {
  const std::size_t end =
      static_cast<std::size_t>(match.text.data() - text.data()) + match.text.size();
  for (std::size_t start = end - match.text.size();;) {
    const std::string_view link = text.substr(start, end - start);
    // A plain match holds no refused character and no white space, and it
    // starts with its scheme: only its end is looked at again.
    if (match.plain) {
      add_link(trim_url_candidate_end(link), found);
      return;
    }
    const std::size_t cut = first_refused_character(link);
    add_link(trim_url_candidate(link.substr(0, cut)), found);
    if (cut == link.size()) return;
    const std::optional<std::size_t> next = inner_link_start(text, start + cut, end);
    if (!next) return;
    start = *next;
  }
}

void find_links(std::string_view text, std::vector<TextIoc>& found) {
  for (const LinkMatch& match : link_matches(text)) add_links_of_match(text, match, found);
}

// Runs one insert; a failure is dropped, as the count does not depend on it.
// The texts are bound without copies: they outlive the statement's run.
void try_insert(db::Statement& insert, std::int64_t item_id, const TextIoc& ioc,
                std::string_view first_seen_at) {
  try {
    insert.reset();
    insert.bind(1, item_id)
        .bind_unowned(2, ioc.type)
        .bind_unowned(3, ioc.value)
        .bind_unowned(4, first_seen_at)
        .bind_null(5);
    insert.run();
  } catch (const db::Error&) {
  }
}

// Inserts each distinct indicator once, through one statement prepared for
// the call: a repeat within the text would only be ignored by the table's
// unique key.
void store_distinct(db::Connection& conn, std::int64_t item_id, const std::vector<TextIoc>& found,
                    std::string_view first_seen_at) {
  std::optional<db::Statement> insert;
  try {
    insert.emplace(conn.prepare(kInsertIocSql));
  } catch (const db::Error&) {
    return;  // no iocs table: every attempt fails, and still counts
  }
  for (const TextIoc& ioc : first_occurrences(found)) {
    try_insert(*insert, item_id, ioc, first_seen_at);
  }
}

}  // namespace

std::vector<TextIoc> find_text_iocs(std::string_view refanged_text) {
  std::vector<TextIoc> found;
  for (std::string_view address : ipv4_matches(refanged_text)) {
    if (is_public_address(address)) found.push_back({"ip", address});
  }
  const DigestMatches digests = digest_matches(refanged_text);
  add_all(digests.md5, "md5", found);
  add_all(digests.sha1, "sha1", found);
  add_all(digests.sha256, "sha256", found);
  find_links(refanged_text, found);
  return found;
}

std::size_t extract_and_store_iocs(db::Connection& conn, std::int64_t item_id,
                                   std::string_view text, std::string_view first_seen_at) {
  RefangBuffer buffer;
  const std::vector<TextIoc> found = find_text_iocs(refang_free_text(text, buffer.text()));
  if (!found.empty()) store_distinct(conn, item_id, found, first_seen_at);
  return found.size();
}

std::vector<FoundIoc> find_storable_iocs(std::string_view text) {
  RefangBuffer buffer;
  const std::vector<TextIoc> found = find_text_iocs(refang_free_text(text, buffer.text()));
  std::vector<FoundIoc> distinct;
  for (const TextIoc& ioc : first_occurrences(found)) {
    distinct.push_back({ioc.type, std::string(ioc.value)});
  }
  return distinct;
}

std::vector<RefusedIoc> store_found_iocs(db::CachedConnection& conn, std::int64_t item_id,
                                         const std::vector<FoundIoc>& found,
                                         std::string_view first_seen_at) {
  std::vector<RefusedIoc> refused;
  if (found.empty()) return refused;
  auto insert = conn.prepare_cached(kInsertIocSql);
  const bool in_transaction = conn.connection().in_transaction();
  for (const FoundIoc& ioc : found) {
    insert->reset();
    insert->bind(1, item_id)
        .bind_unowned(2, ioc.type)
        .bind_unowned(3, ioc.value)
        .bind_unowned(4, first_seen_at)
        .bind_null(5);
    try {
      insert->run();
    } catch (const db::Error& error) {
      // A trigger's RAISE(ROLLBACK) ends the transaction: what follows would
      // no longer be part of it.
      const bool transaction_ended = in_transaction && !conn.connection().in_transaction();
      if (db::is_database_failure(error) || transaction_ended) throw;
      refused.push_back({.type = ioc.type, .value = ioc.value, .error = error.what()});
    }
  }
  return refused;
}

}  // namespace zelvo::extract
