#pragma once
// A one-pass prefilter for case-insensitive whole-word name patterns over
// large texts: the names that may match, so that only their patterns run.
//
// A name's pattern "(?i)\bNAME\b" (names of ASCII letters and digits, words
// separated by single spaces) can only match where each word of the name
// appears as a whole token: a maximal run of ASCII letters, digits and "_",
// where the Kelvin sign stands for "k" and the long s for "s" (the only
// characters outside ASCII that fold to an ASCII letter or digit). So a name
// none of whose words is such a token cannot match; a name reported may still
// not match (its pattern decides).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo::extract {

class NameWordScan {
 public:
  // `names` must outlive the scan.
  explicit NameWordScan(std::span<const std::string_view> names);

  // Indices into the names of those one of whose words appears as a token of
  // `text`, ascending.
  std::vector<std::size_t> names_with_word_in(std::string_view text) const;

 private:
  static constexpr std::size_t kMaxWord = 32;
  struct Word {
    std::string text;
    std::size_t name;
  };
  static std::size_t bucket(std::string_view lowered);
  void add_name(std::string_view name, std::size_t index);
  void mark_names_of(std::string_view lowered, std::vector<bool>& seen) const;

  std::size_t name_count_ = 0;
  // The lowered words of the names by (first byte, length).
  std::vector<std::vector<Word>> buckets_;
  // Names with a word that cannot be looked up (empty or too long).
  std::vector<std::size_t> always_;
};

}  // namespace zelvo::extract
