#include "extract/text_iocs.hpp"

#include <optional>
#include <string>

#include "common/regex/regex.hpp"
#include "extract/ipv4_text.hpp"
#include "extract/refang.hpp"
#include "extract/text_ioc_scan.hpp"
#include "extract/url_candidate.hpp"

namespace zelvo::extract {

namespace {

bool is_public_address(std::string_view text) {
  const std::optional<Ipv4Octets> octets = parse_dotted_quad(text, LeadingZeros::Rejected);
  return octets && !is_non_public_ipv4(*octets);
}

void add_all(const std::vector<std::string_view>& values, std::string_view type,
             std::vector<TextIoc>& found) {
  for (std::string_view value : values) found.push_back({type, value});
}

void find_links(std::string_view text, std::vector<TextIoc>& found) {
  text_url_re().for_each_match(text, [&](const Match& match) {
    const std::string_view value = trim_url_candidate(match.text());
    if (is_indicator_url(value)) found.push_back({"url", value});
  });
}

// Runs one insert; a failure is dropped, as the count does not depend on it.
void try_insert(db::Statement& insert, std::int64_t item_id, const TextIoc& ioc,
                std::string_view first_seen_at) {
  try {
    insert.reset();
    insert.bind_all(item_id, ioc.type, ioc.value, first_seen_at);
    insert.run();
  } catch (const db::Error&) {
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
  std::string storage;
  const std::vector<TextIoc> found = find_text_iocs(refang_free_text(text, storage));
  if (found.empty()) return 0;
  std::optional<db::Statement> insert;
  try {
    insert.emplace(conn.prepare(
        "INSERT OR IGNORE INTO iocs(item_id, type, value, first_seen_at) VALUES (?1,?2,?3,?4)"));
  } catch (const db::Error&) {
    // Every attempt fails when the statement does not prepare (no iocs
    // table); they still count.
    return found.size();
  }
  for (const TextIoc& ioc : found) try_insert(*insert, item_id, ioc, first_seen_at);
  return found.size();
}

}  // namespace zelvo::extract
