#include "common/html/detail/wrapped_values.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/digest_names.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"

namespace zelvo::html::detail {
namespace {

bool is_hex_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), ascii::is_hex_digit);
}

bool is_digest_length(std::size_t length) { return length == 32 || length == 40 || length == 64; }

bool is_link(std::string_view word) { return word.find("://") != std::string_view::npos; }

bool ends_open(std::string_view link) {
  return !link.empty() && std::string_view("/?&=#%-_").find(link.back()) != std::string_view::npos;
}

bool is_path_mark(char c) { return std::string_view("/?&=#%").find(c) != std::string_view::npos; }

// The extensions of the files that links lead to: a word ending in one is
// a file name, while a word ending in any other label may be a host.
bool is_file_extension(std::string_view label) {
  static constexpr std::array<std::string_view, 52> kExtensions = {
      "7z",   "apk",   "asp", "aspx", "bat",  "bin",  "cab", "cgi", "cmd",   "conf", "csv",
      "dat",  "dll",   "doc", "docm", "docx", "exe",  "gz",  "hta", "htm",   "html", "img",
      "ini",  "iso",   "jar", "js",   "json", "jsp",  "lnk", "log", "msi",   "pdf",  "php",
      "php5", "phtml", "ppt", "pptx", "ps1",  "rar",  "rtf", "scr", "shtml", "tar",  "tgz",
      "txt",  "vbs",   "vhd", "xls",  "xlsm", "xlsx", "xml", "zip"};
  const std::string lower = ascii::to_lower(label);
  return std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end();
}

bool holds_defanged_dot(std::string_view word) {
  static constexpr std::array<std::string_view, 4> kDots = {"[.]", "(.)", "{.}", "[dot]"};
  const std::string lower = ascii::to_lower(word);
  return std::any_of(kDots.begin(), kDots.end(),
                     [&](std::string_view dot) { return lower.find(dot) != std::string::npos; });
}

// A path of its own: a rooted one ("/dev/shm/x", "%APPDATA%\upd.exe",
// "C:\Users"), one written with backslashes, or a number ("#2").
bool is_path_of_its_own(std::string_view word) {
  if (std::string_view("/\\%#").find(word.front()) != std::string_view::npos) return true;
  if (word.find('\\') != std::string_view::npos) return true;
  return word.size() >= 2 && ascii::is_alpha(word[0]) && word[1] == ':';
}

// Whether the part after a dot names a file's type.
bool has_file_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && is_file_extension(name.substr(dot + 1));
}

// Parts of a slash word are this short at most ("HTTP/1.1").
constexpr std::size_t kSlashWordPart = 4;

// Two short words joined by one slash: "N/A", "443/tcp", "HTTP/1.1",
// "TCP/IP"; a path piece ends in a slash or a file name ("dl/a.zip").
bool is_slash_word(std::string_view word) {
  const std::size_t slash = word.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == word.size() ||
      word.find('/', slash + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view after = word.substr(slash + 1);
  return slash <= kSlashWordPart && after.size() <= kSlashWordPart && !has_file_extension(after);
}

// Whether a line's one word is the rest of a link's path: a path piece
// ("status/", "dl/a.zip", "id=7&t=2") or a file name ("check.php",
// "invoice_2024.zip"), never what may be a value of its own: a link, a host
// ("second-evil.net", "evil[.]com/gate.php"), an address, a digest, a path
// of its own, a slash word ("N/A"), or a word that holds no path ("Active",
// "(offline)").
bool continues_path(std::string_view word) {
  if (is_link(word) || holds_defanged_dot(word) || is_path_of_its_own(word) ||
      is_slash_word(word)) {
    return false;
  }
  const char first = word.front();
  if (!ascii::is_alpha(first) && !ascii::is_digit(first) && !is_path_mark(first) && first != '_' &&
      first != '-') {
    return false;
  }
  const std::string_view head = word.substr(0, std::min(word.size(), word.find_first_of("/?&=#%")));
  if (is_hex_word(head) && is_digest_length(head.size())) return false;
  const std::size_t dot = head.rfind('.');
  if (dot != std::string_view::npos) return is_file_extension(head.substr(dot + 1));
  return head.size() < word.size();
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
       feed = text.find('\n', start)) {
    lines.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Whether the line after line `i` starts with 32 hex digits.
bool halves_follow(const std::vector<std::string_view>& lines, std::size_t i) {
  if (i + 1 >= lines.size()) return false;
  const auto next = text::split_words(lines[i + 1]);
  return !next.empty() && next.front().size() == 32 && is_hex_word(next.front());
}

// How many lines after line `i` hold the rest of the digest that ends it.
std::size_t digest_continuation(const std::vector<std::string_view>& lines, std::size_t i,
                                const std::function<bool()>& names_sha256) {
  const auto words = text::split_words(lines[i]);
  if (words.empty() || !is_hex_word(words.back())) return 0;
  std::size_t digits = words.back().size();
  const bool sha256_halves = digits == 32 && halves_follow(lines, i) && names_sha256();
  if (is_digest_length(digits) && !sha256_halves) return 0;
  for (std::size_t j = i + 1; j < lines.size() && digits < 64; ++j) {
    const auto next = text::split_words(lines[j]);
    if (next.empty() || !is_hex_word(next.front())) return 0;
    digits += next.front().size();
    if (sha256_halves ? digits == 64 : is_digest_length(digits)) return j - i;
    if (next.size() > 1) return 0;
  }
  return 0;
}

// How many lines after line `i` continue the link that ends it: lines of
// one word that continues its path, while what came before ends open.
std::size_t link_continuation(const std::vector<std::string_view>& lines, std::size_t i) {
  const auto words = text::split_words(lines[i]);
  if (words.empty() || !is_link(words.back())) return 0;
  std::string_view tail = words.back();
  std::size_t count = 0;
  for (std::size_t j = i + 1; j < lines.size() && ends_open(tail); ++j) {
    const auto next = text::split_words(lines[j]);
    if (next.size() != 1 || !continues_path(next.front())) break;
    tail = next.front();
    ++count;
  }
  return count;
}

// Whether `run` is a dotted quad: four groups of one to three digits, each
// at most 255.
bool is_dotted_quad(std::string_view run) {
  int groups = 0;
  for (std::size_t start = 0;; ++groups) {
    const std::size_t dot = std::min(run.find('.', start), run.size());
    const std::string_view group = run.substr(start, dot - start);
    if (group.empty() || group.size() > 3 ||
        !std::all_of(group.begin(), group.end(), ascii::is_digit) ||
        std::stoi(std::string(group)) > 255) {
      return false;
    }
    if (dot == run.size()) return groups == 3;
    start = dot + 1;
  }
}

bool is_address_byte(char c) { return ascii::is_digit(c) || c == '.'; }

// Whether `text` ends with an address: its last four groups of digits.
bool ends_with_address(std::string_view text) {
  std::size_t start = text.size();
  int dots = 0;
  while (start > 0 && is_address_byte(text[start - 1])) {
    if (text[start - 1] == '.' && ++dots == 4) break;
    --start;
  }
  return is_dotted_quad(text.substr(start));
}

// Whether `text` starts with an address that no further digit or dot
// continues (a dot that ends a sentence aside).
bool starts_with_address(std::string_view text) {
  std::string_view run =
      text.substr(0, std::min(text.size(), text.find_first_not_of("0123456789.")));
  if (run.ends_with('.')) run.remove_suffix(1);
  return is_dotted_quad(run);
}

// Whether an invisible character between `before` and `after` would glue
// the digits of an address to a run of hex digits: it stays, so an address
// never becomes part of a digest ("185.31.0.2\u200B<39 hex digits>").
bool would_glue_address(std::string_view before, std::string_view after) {
  if (before.empty() || after.empty()) return false;
  return (ends_with_address(before) && ascii::is_hex_digit(after.front())) ||
         (ascii::is_hex_digit(before.back()) && starts_with_address(after));
}

bool is_word_byte(char c) { return ascii::is_alpha(c) || ascii::is_digit(c) || c == '_'; }

// Whether `before` ends and `after` starts with a word of exactly 32 hex
// digits: the two halves that may be one SHA-256 or two MD5 digests.
bool between_halves(std::string_view before, std::string_view after) {
  constexpr std::size_t kHalf = 32;
  if (before.size() < kHalf || after.size() < kHalf) return false;
  const std::string_view left = before.substr(before.size() - kHalf);
  const std::string_view right = after.substr(0, kHalf);
  return is_hex_word(left) && is_hex_word(right) &&
         (before.size() == kHalf || !is_word_byte(before[before.size() - kHalf - 1])) &&
         (after.size() == kHalf || !is_word_byte(after[kHalf]));
}

}  // namespace

std::string joined_invisible_breaks(std::string_view text, const std::function<bool()>& names_md5) {
  std::string out;
  out.reserve(text.size());
  bool after_word_character = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const text::DecodedChar decoded = text::decode_at(text, i);
    if (text::is_invisible_joiner(decoded.code_point)) {
      // A run of them inside a word goes as a whole; elsewhere it stays.
      std::size_t after = i;
      while (after < text.size() &&
             text::is_invisible_joiner(text::decode_at(text, after).code_point)) {
        after += text::decode_at(text, after).length;
      }
      const bool inside_word = after_word_character && after < text.size() &&
                               !text::is_white_space(text::decode_at(text, after).code_point);
      if (!inside_word || would_glue_address(out, text.substr(after))) {
        out.append(text.substr(i, after - i));
      } else if (between_halves(out, text.substr(after)) && names_md5()) {
        out += ' ';
      }
      i = after;
      continue;
    }
    out.append(text.substr(i, decoded.length));
    after_word_character = !text::is_white_space(decoded.code_point);
    i += decoded.length;
  }
  return out;
}

std::string joined_wrapped_lines(std::string_view text, const std::function<bool()>& names_sha256) {
  if (text.find('\n') == std::string_view::npos) return std::string(text);
  const std::vector<std::string_view> lines = split_lines(text);
  std::string out;
  bool joined_any = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    std::size_t more = digest_continuation(lines, i, names_sha256);
    if (more == 0) more = link_continuation(lines, i);
    if (more == 0) {
      out += lines[i];
      continue;
    }
    joined_any = true;
    out += text::trim_end(lines[i]);
    for (std::size_t j = i + 1; j <= i + more; ++j) out += text::trim(lines[j]);
    i += more;
  }
  return joined_any ? out : std::string(text);
}

bool names_sha256_alone(const std::vector<std::string>& labels) {
  text::NamedDigests named;
  for (const std::string& label : labels) named |= text::named_digests(label);
  return named.sha256_alone();
}

bool names_md5_not_sha256(const std::vector<std::string>& labels) {
  text::NamedDigests named;
  for (const std::string& label : labels) named |= text::named_digests(label);
  return named.md5 && !named.sha256;
}

bool labels_what_follows(std::string_view line) {
  constexpr std::size_t kLabelWords = 6;
  return text::word_count(line) <= kLabelWords;
}

}  // namespace zelvo::html::detail
