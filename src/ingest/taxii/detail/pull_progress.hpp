#pragma once
// Tells a walk through objects pages that makes progress from one that
// loops. A "next" value is opaque: a server may hand out the same one on
// every page of a walk (one paging session per walk) or a new one each time,
// so a repeated value proves nothing; nor does an object met again, since a
// server may begin every page with the same object (a marking definition,
// say) before the new ones. What proves a loop is a page that brings nothing
// new: a page whose objects all arrived before in this pull, or several
// empty pages in a row while the server still announces more.
//
// What is remembered is of fixed size per object (a 16-byte digest of its
// id), whatever the length of the texts: a server that sends long, fresh
// "next" values cannot make the client grow with them.
//
// It also counts the rows the stored pages leave in the table, one per id:
// an object that arrives again replaces its row, and every object without
// an id shares the one row of the empty id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ingest/taxii/detail/stix_rows.hpp"

namespace zelvo::ingest::taxii {

using Digest = std::array<std::uint8_t, 16>;

// The digest of a text (BLAKE2b cut to 16 bytes).
Digest text_digest(std::string_view text);

struct DigestHash {
  std::size_t operator()(const Digest& digest) const noexcept;
};

class PullProgress {
 public:
  // Empty pages in a row (while more is announced) taken as a stalled walk.
  static constexpr std::size_t kEmptyPagesInARow = 3;

  // Records one stored page; returns why the walk is looping, or none while
  // it makes progress. An object is known by its "id", or by its whole text
  // when it has none.
  std::optional<std::string> record_page(const std::vector<StixRow>& rows);

  // The rows the pages recorded so far left in the table.
  std::size_t stored_rows() const { return ids_seen_ + (any_without_id_ ? 1 : 0); }

 private:
  std::unordered_set<Digest, DigestHash> seen_objects_;
  std::size_t empty_pages_in_a_row_ = 0;
  std::size_t ids_seen_ = 0;
  bool any_without_id_ = false;
};

}  // namespace zelvo::ingest::taxii
