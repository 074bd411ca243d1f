#include "desktop/search_index.hpp"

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

struct LoadedItem {
  std::int64_t id = 0;
  std::optional<std::string> published;  // datetime(published_at)
  std::string url;
  std::string content;
};

// Text as LIKE sees it: up to its first NUL byte, ASCII letters in lower case.
std::string folded(std::string text) {
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  for (char& c : text) c = ascii::to_lower(c);
  return text;
}

// A read transaction that ends when it goes; reads in it see one snapshot.
class ReadTransaction {
 public:
  explicit ReadTransaction(db::Connection& connection) : connection_(connection) {
    connection_.exec("BEGIN");
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    try {
      connection_.exec("COMMIT");
    } catch (const db::Error&) {
      // Nothing was written; a read transaction that cannot end is dropped
      // with its connection.
    }
  }

 private:
  db::Connection& connection_;
};

// Newest datetime() first, then no time, newest id first among equals.
bool listed_before(const LoadedItem& a, const LoadedItem& b) {
  if (a.published.has_value() != b.published.has_value()) return a.published.has_value();
  if (a.published && *a.published != *b.published) return *a.published > *b.published;
  return a.id > b.id;
}

// The rows an index is made of, read in one read transaction.
struct Snapshot {
  std::vector<LoadedItem> items;
  std::vector<std::pair<std::int64_t, std::string>> indicators;  // item id, value
};

// None when `stop` is requested first.
std::optional<Snapshot> read_snapshot(db::Connection& connection, const std::stop_token& stop) {
  Snapshot snapshot;
  ReadTransaction transaction(connection);
  auto rows = connection.prepare(kItemsSql);
  for (int read = 1; rows.step(); ++read) {
    if (read % kRowsPerStopCheck == 0 && stop.stop_requested()) return std::nullopt;
    snapshot.items.push_back({rows.column_int64(0), rows.column_optional_text(1),
                              folded(rows.column_text(2)), folded(rows.column_text(3))});
  }
  auto values = connection.prepare(kIndicatorsSql);
  for (int read = 1; values.step(); ++read) {
    if (read % kRowsPerStopCheck == 0 && stop.stop_requested()) return std::nullopt;
    snapshot.indicators.emplace_back(values.column_int64(0), folded(values.column_text(1)));
  }
  return snapshot;
}

// The indicator values with the rank of their item, by rank; values of ids
// that are no item are dropped.
std::vector<std::pair<std::size_t, std::string>> values_by_rank(
    const std::vector<LoadedItem>& ranked,
    std::vector<std::pair<std::int64_t, std::string>> indicators) {
  std::vector<std::pair<std::int64_t, std::size_t>> rank_of(ranked.size());
  for (std::size_t rank = 0; rank < ranked.size(); ++rank) rank_of[rank] = {ranked[rank].id, rank};
  std::sort(rank_of.begin(), rank_of.end());
  std::vector<std::pair<std::size_t, std::string>> values;
  values.reserve(indicators.size());
  for (auto& [item_id, value] : indicators) {
    const auto found =
        std::lower_bound(rank_of.begin(), rank_of.end(), std::pair{item_id, std::size_t{0}});
    if (found != rank_of.end() && found->first == item_id) {
      values.emplace_back(found->second, std::move(value));
    }
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return values;
}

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

std::shared_ptr<const SearchIndex> SearchIndex::load(db::Connection& connection,
                                                     std::stop_token stop) {
  auto snapshot = read_snapshot(connection, stop);
  if (!snapshot || stop.stop_requested()) return nullptr;
  auto& items = snapshot->items;
  std::sort(items.begin(), items.end(), listed_before);
  const auto ranked_values = values_by_rank(items, std::move(snapshot->indicators));

  std::shared_ptr<SearchIndex> index(new SearchIndex());
  index->grams_ = detail::GramTable(items.size());
  index->not_utf8_.assign((items.size() + 63) / 64, 0);
  std::size_t text_bytes = 0;
  for (const auto& item : items) text_bytes += item.url.size() + item.content.size() + 2;
  for (const auto& value : ranked_values) text_bytes += value.second.size() + 1;
  index->texts_.reserve(text_bytes);
  auto add_field = [&](std::size_t rank, std::string_view text) {
    const bool valid = text::is_valid_utf8(text);
    if (!valid) index->not_utf8_[rank / 64] |= std::uint64_t{1} << (rank % 64);
    index->fields_.push_back({index->texts_.size(), text.size(), valid});
    index->texts_.append(text);
    index->texts_.push_back('\0');
    index->grams_.add(rank, text);
  };
  auto next_value = ranked_values.begin();
  for (std::size_t rank = 0; rank < items.size(); ++rank) {
    if (rank % kRowsPerStopCheck == 0 && stop.stop_requested()) return nullptr;
    index->ids_.push_back(items[rank].id);
    index->first_field_.push_back(index->fields_.size());
    add_field(rank, items[rank].url);
    add_field(rank, items[rank].content);
    for (; next_value != ranked_values.end() && next_value->first == rank; ++next_value) {
      add_field(rank, next_value->second);
    }
  }
  index->first_field_.push_back(index->fields_.size());
  return index;
}

std::size_t SearchIndex::memory_bytes() const {
  return texts_.capacity() + fields_.capacity() * sizeof(Field) +
         (ids_.capacity() + first_field_.capacity() + not_utf8_.capacity()) * sizeof(std::int64_t) +
         grams_.memory_bytes();
}

bool SearchIndex::matches(std::size_t rank, const detail::LikeMatcher& like) const {
  for (std::size_t at = first_field_[rank]; at < first_field_[rank + 1]; ++at) {
    if (like.matches(field(at), fields_[at].valid_utf8)) return true;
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
