#pragma once
// The filter of the in-memory item search: for every short byte sequence (one,
// two or three bytes, the longer ones hashed into buckets) the set of
// documents that contain it, one bit per document. A text that occurs in a
// document has all its byte sequences there, so the documents outside the
// intersection of a text's sets cannot contain it; those inside may (hashing
// lets a few through) and are checked against the text itself.
//
//   GramTable table(documents, text_bytes);
//   table.add(0, "evil.example");          // every field of document 0
//   auto candidates = table.all();
//   table.narrow(candidates, "evil");      // documents that may hold "evil"
//
// Bytes are taken as they are: callers fold case before adding and narrowing.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvo::desktop::detail {

// One bit per document.
using DocumentSet = std::vector<std::uint64_t>;

class GramTable {
 public:
  // A table for `documents` documents holding `text_bytes` bytes of text in
  // all: the fewer bytes a document holds, the fewer hashed buckets, so the
  // table stays below the size of the text.
  GramTable(std::size_t documents, std::size_t text_bytes);

  // Records the byte sequences of `text` under `document` (below the count
  // given at construction). Sequences never span two calls.
  void add(std::size_t document, std::string_view text);

  // Every document.
  DocumentSet all() const;

  // Drops from `candidates` the documents that cannot contain `text`. The
  // empty text drops none.
  void narrow(DocumentSet& candidates, std::string_view text) const;

  std::size_t documents() const { return documents_; }

  // The bytes its bit rows take.
  std::size_t memory_bytes() const;

 private:
  // Rows of one bit per document, one row per bucket, for sequences of one
  // byte (exact), two bytes and three bytes (hashed).
  struct Rows {
    std::vector<std::uint64_t> bits;
  };

  std::uint64_t* row(Rows& rows, std::uint32_t bucket);
  const std::uint64_t* row(const Rows& rows, std::uint32_t bucket) const;
  void set(Rows& rows, std::uint32_t bucket, std::size_t document);
  void intersect(DocumentSet& candidates, const Rows& rows, std::uint32_t bucket) const;

  std::uint32_t pair_bucket(std::string_view text, std::size_t at) const;
  std::uint32_t triple_bucket(std::string_view text, std::size_t at) const;

  std::size_t documents_;
  std::size_t words_;
  std::size_t pair_bits_ = 0;
  std::size_t triple_bits_ = 0;
  Rows singles_;
  Rows pairs_;
  Rows triples_;
};

}  // namespace zelvo::desktop::detail
