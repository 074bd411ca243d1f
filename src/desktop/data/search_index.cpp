#include "desktop/data/search_index.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::desktop {
namespace {

// Rows are read in the table's own order; the search's order is made here.
constexpr std::string_view kItemsSql =
    "SELECT id, datetime(published_at), item_url, content FROM items";
// Only rows that can join an item: an id that is not an integer equals none.
constexpr std::string_view kIndicatorsSql =
    "SELECT item_id, value FROM iocs WHERE typeof(item_id) = 'integer' AND value IS NOT NULL";

// How many rows are read between two looks at the stop request.
constexpr int kRowsPerStopCheck = 256;

// One item as read: its place in the search's order is found after all
// rows are read; its texts are already in the index's one text buffer.
}  // namespace

struct SearchIndex::Loaded {
  std::int64_t id = 0;
  std::optional<std::string> published;  // datetime(published_at)
  std::size_t url_field = 0;             // places in the index's fields
  std::size_t content_field = 0;
};

namespace {

// Text as LIKE sees it: up to its first NUL byte, ASCII letters in lower case.
std::string folded(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  for (char& c : text) c = ascii::to_lower(c);
  return text;
}

// A read transaction that ends when it goes; reads in it see one snapshot.
// Within one the connection already has, it is that one.
class ReadTransaction {
 public:
  explicit ReadTransaction(db::Connection& connection)
      : connection_(connection), own_(!connection.in_transaction()) {
    if (own_) connection_.exec("BEGIN");
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    if (!own_) return;
    try {
      connection_.exec("COMMIT");
    } catch (const db::Error&) {
      // Nothing was written; a read transaction that cannot end is dropped
      // with its connection.
    }
  }

 private:
  db::Connection& connection_;
  bool own_;
};

// The literal runs between LIKE wildcards.
std::vector<std::string_view> literal_runs(std::string_view pattern) {
  std::vector<std::string_view> runs;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t end = pattern.find_first_of("%_", start);
    if (end == std::string_view::npos) end = pattern.size();
    if (end > start) runs.push_back(pattern.substr(start, end - start));
    start = end + 1;
  }
  return runs;
}

}  // namespace

std::size_t SearchIndex::add_text(std::string_view raw) {
  std::string_view text = raw.substr(0, raw.find('\0'));
  const std::size_t offset = texts_.size();
  texts_.append(text);
  for (std::size_t at = offset; at < texts_.size(); ++at) texts_[at] = ascii::to_lower(texts_[at]);
  texts_.push_back('\0');
  starts_.push_back(offset | (text::is_valid_utf8(text) ? 0 : kNotUtf8));
  return starts_.size() - 1;
}

std::shared_ptr<const SearchIndex> SearchIndex::load(db::Connection& connection,
                                                     std::stop_token stop) {
  // The texts go straight into the index's one buffer as they are read, in
  // the table's order; the search's order is then an order of places in it,
  // so no second copy of the texts is ever held.
  std::shared_ptr<SearchIndex> index(new SearchIndex());
  std::vector<Loaded> items;
  std::vector<std::pair<std::int64_t, std::size_t>> values;  // item id, field
  {
    ReadTransaction transaction(connection);
    auto rows = connection.prepare(kItemsSql);
    for (int read = 1; rows.step(); ++read) {
      if (read % kRowsPerStopCheck == 0 && stop.stop_requested()) return nullptr;
      Loaded item{rows.column_int64(0), rows.column_optional_text(1), 0, 0};
      item.url_field = index->add_text(rows.column_text(2));
      item.content_field = index->add_text(rows.column_text(3));
      items.push_back(std::move(item));
    }
    auto indicators = connection.prepare(kIndicatorsSql);
    for (int read = 1; indicators.step(); ++read) {
      if (read % kRowsPerStopCheck == 0 && stop.stop_requested()) return nullptr;
      values.emplace_back(indicators.column_int64(0), index->add_text(indicators.column_text(1)));
    }
  }
  if (stop.stop_requested()) return nullptr;
  // The buffers grew by doubling; what they hold is all they keep.
  index->starts_.push_back(index->texts_.size());  // the end of the last text
  index->texts_.shrink_to_fit();
  index->starts_.shrink_to_fit();
  // Newest datetime() first, then no time, newest id first among equals.
  std::sort(items.begin(), items.end(), [](const Loaded& a, const Loaded& b) {
    if (a.published.has_value() != b.published.has_value()) return a.published.has_value();
    if (a.published && *a.published != *b.published) return *a.published > *b.published;
    return a.id > b.id;
  });
  index->arrange(items, std::move(values));
  return index;
}

void SearchIndex::arrange(const std::vector<Loaded>& ranked,
                          std::vector<std::pair<std::int64_t, std::size_t>> values) {
  // Indicator fields by the rank of their item; values of ids that are no
  // item are dropped.
  std::vector<std::pair<std::int64_t, std::size_t>> rank_of(ranked.size());
  for (std::size_t rank = 0; rank < ranked.size(); ++rank) rank_of[rank] = {ranked[rank].id, rank};
  std::sort(rank_of.begin(), rank_of.end());
  std::vector<std::pair<std::size_t, std::size_t>> value_fields;  // rank, field
  value_fields.reserve(values.size());
  for (const auto& [item_id, at] : values) {
    const auto found =
        std::lower_bound(rank_of.begin(), rank_of.end(), std::pair{item_id, std::size_t{0}});
    if (found != rank_of.end() && found->first == item_id)
      value_fields.emplace_back(found->second, at);
  }
  values = {};
  std::stable_sort(value_fields.begin(), value_fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  grams_ = detail::GramTable(ranked.size(), texts_.size());
  not_utf8_.assign((ranked.size() + 63) / 64, 0);
  order_.reserve(starts_.size() - 1);
  ids_.reserve(ranked.size());
  first_field_.reserve(ranked.size() + 1);
  auto add = [&](std::size_t rank, std::size_t at) {
    order_.push_back(static_cast<std::uint32_t>(at));
    if (!valid_utf8(at)) not_utf8_[rank / 64] |= std::uint64_t{1} << (rank % 64);
    grams_.add(rank, field(at));
  };
  auto next_value = value_fields.begin();
  for (std::size_t rank = 0; rank < ranked.size(); ++rank) {
    ids_.push_back(ranked[rank].id);
    first_field_.push_back(order_.size());
    add(rank, ranked[rank].url_field);
    add(rank, ranked[rank].content_field);
    for (; next_value != value_fields.end() && next_value->first == rank; ++next_value) {
      add(rank, next_value->second);
    }
  }
  first_field_.push_back(order_.size());
}

std::size_t SearchIndex::memory_bytes() const {
  return texts_.capacity() + starts_.capacity() * sizeof(std::uint64_t) +
         order_.capacity() * sizeof(std::uint32_t) +
         (ids_.capacity() + first_field_.capacity() + not_utf8_.capacity()) * sizeof(std::int64_t) +
         grams_.memory_bytes();
}

bool SearchIndex::matches(std::size_t rank, const detail::LikeMatcher& like) const {
  for (std::size_t at = first_field_[rank]; at < first_field_[rank + 1]; ++at) {
    const std::size_t place = order_[at];
    if (like.matches(field(place), valid_utf8(place))) return true;
  }
  return false;
}

std::vector<std::int64_t> SearchIndex::find(std::string_view query, std::int64_t limit) const {
  const std::string folded_query = folded(std::string(query));
  const detail::LikeMatcher like(folded_query);
  auto candidates = grams_.all();
  // The filter holds for bytes compared as bytes: not for the queries and
  // texts that SQLite reads in its own way.
  if (like.bytewise()) {
    for (const auto run : literal_runs(folded_query)) grams_.narrow(candidates, run);
    for (std::size_t word = 0; word < candidates.size(); ++word) {
      candidates[word] |= not_utf8_[word];
    }
  }
  const auto wanted = limit < 0 ? ids_.size() : static_cast<std::size_t>(limit);
  std::vector<std::int64_t> found;
  for (std::size_t word = 0; word < candidates.size() && found.size() < wanted; ++word) {
    for (std::uint64_t bits = candidates[word]; bits != 0 && found.size() < wanted;
         bits &= bits - 1) {
      const std::size_t rank = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (matches(rank, like)) found.push_back(ids_[rank]);
    }
  }
  return found;
}

}  // namespace zelvo::desktop
