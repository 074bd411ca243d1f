/*
 * Detects a looping objects walk and counts the rows it leaves in the table. Each object of a page
 * becomes a 16-byte digest of its id, or of its whole text when it has no id. The digests are kept
 * in a set for the whole pull. record_page gives a reason when a non-empty page adds no new
 * digest, or when kEmptyPagesInARow empty pages arrive in a row. The same pass counts distinct ids
 * for stored_rows().
 */
#include "ingest/taxii/detail/pull_progress.hpp"

#include <sodium.h>

#include <cstring>

namespace zelvo::ingest::taxii {
namespace {

Digest object_digest(const StixRow& row) {
  // The "id:" and "raw:" prefixes keep an object whose id is some text from sharing a digest with
  // an id-less object whose raw JSON is that same text.
  return text_digest(row.id.empty() ? "raw:" + row.raw : "id:" + row.id);
}

}  // namespace

Digest text_digest(std::string_view text) {
  // A function-local static is initialised once, even across threads, so sodium_init runs before
  // the first hash and never again.
  [[maybe_unused]] static const int sodium_ready = sodium_init();
  Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return digest;
}

std::size_t DigestHash::operator()(const Digest& digest) const noexcept {
  std::size_t hash = 0;
  std::memcpy(&hash, digest.data(), sizeof hash);  // the digest is already uniform
  return hash;
}

std::optional<std::string> PullProgress::record_page(const std::vector<StixRow>& rows) {
  if (rows.empty()) {
    // With kEmptyPagesInARow at 3, the first two empty pages return none and the third returns the
    // reason.
    if (++empty_pages_in_a_row_ < kEmptyPagesInARow) return std::nullopt;
    return std::to_string(kEmptyPagesInARow) + " pages in a row without any object";
  }
  empty_pages_in_a_row_ = 0;
  bool any_new = false;
  for (const StixRow& row : rows) {
    const bool new_object = seen_objects_.insert(object_digest(row)).second;
    any_new = new_object || any_new;
    // Id-less objects never add to ids_seen_, because they all share the one empty-id row that
    // any_without_id_ counts as one.
    if (row.id.empty()) {
      any_without_id_ = true;
    } else if (new_object) {
      ++ids_seen_;
    }
  }
  if (!any_new) return "a page brought only objects received before";
  return std::nullopt;
}

}  // namespace zelvo::ingest::taxii
