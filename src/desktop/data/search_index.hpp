#pragma once
// The keyword search in memory: the searched texts of every item (its URL,
// its content and the values of its indicators), folded to lower case, with
// the items in the order the search lists them and a filter of short byte
// sequences (detail/gram_table) that skips the items which cannot match.
// It answers exactly as the search query of item_queries does on the data it
// was loaded from: an item matches when one of its texts contains the query
// with ASCII letters compared without case, "%" and "_" keep their LIKE
// meaning (detail/like_matcher), each item once, newest publication first
// (SQLite's datetime() of published_at), items without one last, and items
// of the same time newest id first. Texts that are not valid UTF-8 are
// always checked, by SQLite's own LIKE matcher: the filter cannot tell how
// SQLite reads them.
//
//   auto index = SearchIndex::load(connection);      // any thread
//   auto ids = index->find("evil.example", 250);     // item ids, in order
//
// An index is a snapshot: it does not see later changes to the database and
// is never changed once loaded, so any thread may read it.

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/database.hpp"
#include "desktop/data/detail/gram_table.hpp"
#include "desktop/data/detail/like_matcher.hpp"

namespace zelvo::desktop {

class SearchIndex {
 public:
  // Reads the items and indicators in one read transaction on `connection`.
  // Returns null when `stop` is requested before it is done; throws the
  // database error when a read fails.
  static std::shared_ptr<const SearchIndex> load(db::Connection& connection,
                                                 std::stop_token stop = {});

  // The ids of the items that match `query` (already trimmed, not empty,
  // without NUL bytes),
  // at most `limit` of them (all when negative), in the search's order.
  std::vector<std::int64_t> find(std::string_view query, std::int64_t limit) const;

  std::size_t item_count() const { return ids_.size(); }

  // About the bytes it holds: the folded texts, their places and the filter.
  std::size_t memory_bytes() const;

 private:
  // One text: where it begins in texts_, with the top bit set when it is not
  // valid UTF-8 (then SQLite's own matcher checks it). Texts follow one
  // another in texts_, each followed by a NUL byte, so a text ends one byte
  // before the next begins; starts_ has one more entry, the end.
  static constexpr std::uint64_t kNotUtf8 = std::uint64_t{1} << 63;

  struct Loaded;  // one item as read, before it has its rank

  SearchIndex() = default;
  // Appends `raw` (folded, up to a NUL) to the texts; returns its field.
  std::size_t add_text(std::string_view raw);
  // Puts the items in the search's order (`ranked`) with their indicator
  // values (item id, field) and builds the filter.
  void arrange(const std::vector<Loaded>& ranked,
               std::vector<std::pair<std::int64_t, std::size_t>> values);
  std::size_t start(std::size_t at) const { return starts_[at] & ~kNotUtf8; }
  bool valid_utf8(std::size_t at) const { return (starts_[at] & kNotUtf8) == 0; }
  std::string_view field(std::size_t at) const {
    return {texts_.data() + start(at), start(at + 1) - start(at) - 1};
  }
  bool matches(std::size_t rank, const detail::LikeMatcher& like) const;

  // By rank (the search's order): the item ids, and where each item's
  // fields begin in order_ (one more than ids_: the end of the last).
  std::vector<std::int64_t> ids_;
  std::vector<std::size_t> first_field_;
  // The fields of the items by rank, as places in starts_.
  std::vector<std::uint32_t> order_;
  // The fields in the order they were read.
  std::vector<std::uint64_t> starts_;
  std::string texts_;
  detail::GramTable grams_{0, 0};
  // The items with a text that is not valid UTF-8, which the filter passes.
  detail::DocumentSet not_utf8_;
};

}  // namespace zelvo::desktop
