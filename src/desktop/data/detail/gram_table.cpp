#include "desktop/data/detail/gram_table.hpp"

#include <utility>

namespace zelvo::desktop::detail {
namespace {

// Bucket counts as powers of two. Documents of a few kilobytes get the most
// buckets, 4096 for pairs and 16384 for triples (2.6 KB a document, about a
// tenth of each row set filled); smaller documents fill fewer buckets and
// get fewer, so that the rows never take more than about three quarters of
// the bytes of the text they filter.
constexpr std::size_t kSingleBits = 8;  // exact: one bucket per byte value
constexpr std::size_t kMostPairBits = 12;
constexpr std::size_t kMostTripleBits = 14;
constexpr std::size_t kFewestBits = 6;
// Rows (one bit per document each) per byte of text in a document.
constexpr double kRowsPerTextByte = 8 * 0.75;

std::uint32_t byte_at(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

std::uint32_t hashed(std::uint32_t key, std::size_t bits) {
  return (key * 0x9E3779B1u) >> (32 - bits);
}

// The largest power-of-two exponent whose rows fit in `rows`, within limits.
std::size_t bits_within(double rows, std::size_t most) {
  std::size_t bits = kFewestBits;
  while (bits < most && static_cast<double>(std::size_t{1} << (bits + 1)) <= rows) ++bits;
  return bits;
}

}  // namespace

std::uint32_t GramTable::pair_bucket(std::string_view text, std::size_t at) const {
  return hashed(byte_at(text, at) | byte_at(text, at + 1) << 8, pair_bits_);
}

std::uint32_t GramTable::triple_bucket(std::string_view text, std::size_t at) const {
  return hashed(byte_at(text, at) | byte_at(text, at + 1) << 8 | byte_at(text, at + 2) << 16,
                triple_bits_);
}

GramTable::GramTable(std::size_t documents, std::size_t text_bytes)
    : documents_(documents), words_((documents + 63) / 64) {
  const double per_document =
      documents == 0 ? 0.0 : static_cast<double>(text_bytes) / static_cast<double>(documents);
  const double budget = per_document * kRowsPerTextByte - double{1 << kSingleBits};
  // Four parts of the rows for triples, one for pairs.
  triple_bits_ = bits_within(budget * 0.8, kMostTripleBits);
  pair_bits_ =
      bits_within(budget - static_cast<double>(std::size_t{1} << triple_bits_), kMostPairBits);
  for (auto [rows, bits] : {std::pair{&singles_, kSingleBits}, std::pair{&pairs_, pair_bits_},
                            std::pair{&triples_, triple_bits_}}) {
    rows->bits.assign((std::size_t{1} << bits) * words_, 0);
  }
}

std::uint64_t* GramTable::row(Rows& rows, std::uint32_t bucket) {
  return rows.bits.data() + bucket * words_;
}

const std::uint64_t* GramTable::row(const Rows& rows, std::uint32_t bucket) const {
  return rows.bits.data() + bucket * words_;
}

void GramTable::set(Rows& rows, std::uint32_t bucket, std::size_t document) {
  row(rows, bucket)[document / 64] |= std::uint64_t{1} << (document % 64);
}

void GramTable::add(std::size_t document, std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    set(singles_, byte_at(text, at), document);
    if (at + 1 < text.size()) set(pairs_, pair_bucket(text, at), document);
    if (at + 2 < text.size()) set(triples_, triple_bucket(text, at), document);
  }
}

std::size_t GramTable::memory_bytes() const {
  return (singles_.bits.size() + pairs_.bits.size() + triples_.bits.size()) * sizeof(std::uint64_t);
}

DocumentSet GramTable::all() const {
  DocumentSet every(words_, ~std::uint64_t{0});
  if (documents_ % 64 != 0) every.back() = (std::uint64_t{1} << (documents_ % 64)) - 1;
  return every;
}

void GramTable::intersect(DocumentSet& candidates, const Rows& rows, std::uint32_t bucket) const {
  const std::uint64_t* bits = row(rows, bucket);
  for (std::size_t word = 0; word < words_; ++word) candidates[word] &= bits[word];
}

void GramTable::narrow(DocumentSet& candidates, std::string_view text) const {
  if (text.size() == 1) intersect(candidates, singles_, byte_at(text, 0));
  if (text.size() == 2) intersect(candidates, pairs_, pair_bucket(text, 0));
  for (std::size_t at = 0; at + 2 < text.size(); ++at) {
    intersect(candidates, triples_, triple_bucket(text, at));
  }
}

}  // namespace zelvo::desktop::detail
