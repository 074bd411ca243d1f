/*
 * Reads digest names out of free-form labels by splitting them into lower-cased runs of ASCII
 * letters and digits, then matching single words or word pairs against MD5 and SHA spellings.
 * named_digests gathers every kind named anywhere in the label. is_digest_type_name accepts text
 * only when each word belongs to a name or is a generic type word. Both rely on name_at reporting
 * how many words a name spans.
 */
#include "common/text/digest_names.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/text/ascii.hpp"

namespace zelvo::text {
namespace {

bool is_alnum(char c) { return ascii::is_alpha(c) || ascii::is_digit(c); }

// The runs of ASCII letters and digits of `text`, lower-cased.
std::vector<std::string> lower_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_alnum(text[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && is_alnum(text[at])) ++at;
    // Separators split words, so "SHA-256" gives "sha" and "256", while "sha256sum" stays one
    // word.
    words.push_back(ascii::to_lower(text.substr(start, at - start)));
  }
  return words;
}

std::string_view without_plural(std::string_view word) {
  if (word.size() > 1 && word.back() == 's') word.remove_suffix(1);
  return word;
}

enum class Kind { none, md5, sha1, sha256, other_sha };

Kind sha_kind(std::string_view digits) {
  if (digits == "1") return Kind::sha1;
  if (digits == "256") return Kind::sha256;
  if (digits == "224" || digits == "384" || digits == "512") return Kind::other_sha;
  return Kind::none;
}

// The digest named by the words at `words[i]` and how many words the name
// takes: "sha256", "sha" "256", "sha2" "256" (the SHA-2 family's own
// spelling, not for SHA-1), "md5"; none with 0 words.
std::pair<Kind, std::size_t> name_at(const std::vector<std::string>& words, std::size_t i) {
  const std::string_view word = without_plural(words[i]);
  if (word == "md5") return {Kind::md5, 1};
  if (!word.starts_with("sha")) return {Kind::none, 0};
  const std::string_view rest = word.substr(3);
  // Any suffix but "2" must be the size itself: "sha256" takes one word, and "sha256sum" names
  // none.
  if (!rest.empty() && rest != "2") return {sha_kind(rest), sha_kind(rest) == Kind::none ? 0 : 1};
  // A bare "sha" or "sha2" takes the next word as its size; "sha2 1" is refused because SHA-1 is
  // not a SHA-2 digest.
  if (i + 1 >= words.size()) return {Kind::none, 0};
  const Kind kind = sha_kind(without_plural(words[i + 1]));
  if (kind == Kind::none || (rest == "2" && kind == Kind::sha1)) return {Kind::none, 0};
  return {kind, 2};
}

void add(NamedDigests& named, Kind kind) {
  // Flags only turn on, so a kind named anywhere in the label stays set.
  named.md5 = named.md5 || kind == Kind::md5;
  named.sha1 = named.sha1 || kind == Kind::sha1;
  named.sha256 = named.sha256 || kind == Kind::sha256;
  named.other_sha = named.other_sha || kind == Kind::other_sha;
}

bool is_type_word(std::string_view word) {
  static constexpr std::array<std::string_view, 7> kWords = {
      "hash", "digest", "checksum", "type", "algorithm", "file", "sample"};
  const auto listed = [](std::string_view form) {
    return std::find(kWords.begin(), kWords.end(), form) != kWords.end();
  };
  // "hashes" matches through the "es" form, and "files" through the plural form.
  return listed(word) || listed(without_plural(word)) ||
         (word.ends_with("es") && listed(word.substr(0, word.size() - 2)));
}

}  // namespace

NamedDigests named_digests(std::string_view label) {
  NamedDigests named;
  const std::vector<std::string> words = lower_words(label);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto [kind, taken] = name_at(words, i);
    add(named, kind);
    if (taken > 1) i += taken - 1;
  }
  // The substring test also finds "md5" inside longer words such as "md5sum".
  named.md5 = named.md5 || ascii::icontains(label, "md5");
  return named;
}

bool is_digest_type_name(std::string_view text) {
  const std::vector<std::string> words = lower_words(text);
  bool named = false;
  for (std::size_t i = 0; i < words.size();) {
    const auto [kind, taken] = name_at(words, i);
    if (taken > 0) {
      named = true;
      i += taken;
    } else if (is_type_word(words[i])) {
      ++i;
    } else {
      // One word that is neither part of a name nor a type word, such as "no", rejects the text.
      return false;
    }
  }
  // Type words alone, or empty text, give false.
  return named;
}

}  // namespace zelvo::text
