#include "extract/refang.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "common/text/ascii.hpp"
#include "common/text/digest_names.hpp"
#include "common/text/text.hpp"
#include "common/text/utf8.hpp"
#include "extract/indicator_check.hpp"
#include "extract/ipv4_text.hpp"

namespace zelvo::extract {

namespace {

// A replacement marked `with_next` is made in one pass with the one after it:
// their texts share the byte looked for at one offset, and neither can
// overlap the other or be made by replacing the other, so one pass gives the
// text two in turn would.
struct Replacement {
  std::string_view from;
  std::string_view to;
  bool with_next = false;
};

constexpr std::array<Replacement, 5> kFreeTextReplacements = {{
    {"hxxps://", "https://", true},
    {"hxxp://", "http://"},
    {"[.]", "."},
    {"(.)", "."},
    {"[dot]", "."},
}};

constexpr std::array<Replacement, 15> kIndicatorReplacements = {{
    {"[.]", "."},
    {"(.)", "."},
    {" dot ", "."},
    {"[dot]", "."},
    {" . ", "."},
    {"hxxps://", "https://"},
    {"hxxp://", "http://"},
    {"hxxps", "https"},
    {"hxxp", "http"},
    {"[:]", ":"},
    {"[/]", "/"},
    {"[://]", "://"},
    {"[at]", "@"},
    {"[@]", "@"},
    {" at ", "@"},
}};

// Every replacement is no longer than what it replaces, so a text already in
// the buffer is rewritten in place.
constexpr bool never_grows(std::span<const Replacement> steps) {
  for (const Replacement& step : steps) {
    if (step.to.size() > step.from.size()) return false;
  }
  return true;
}
static_assert(never_grows(kFreeTextReplacements) && never_grows(kIndicatorReplacements));

// The byte of `needle` to search for: one that prose and links hold rarely.
// Brackets and parentheses come first, then "x" (so "hxxp://" is not looked
// for at every "://" of the text), then the first byte that is not a
// lower-case letter or a blank.
constexpr std::size_t anchor_of(std::string_view needle) {
  const std::size_t rare = needle.find_first_of("[(");
  if (rare != std::string_view::npos) return rare;
  const std::size_t x = needle.find('x');
  if (x != std::string_view::npos) return x;
  return std::min(needle.find_first_not_of("abcdefghijklmnopqrstuvwxyz "), needle.size() - 1);
}

// The replacements made in one pass: one, or a run joined by `with_next`.
using Step = std::span<const Replacement>;

// Whether the texts of each run joined by `with_next` share their first byte
// and the byte looked for at one offset.
constexpr bool runs_share_anchor(std::span<const Replacement> replacements) {
  for (std::size_t i = 0; i + 1 < replacements.size(); ++i) {
    if (!replacements[i].with_next) continue;
    const std::string_view a = replacements[i].from;
    const std::string_view b = replacements[i + 1].from;
    if (anchor_of(a) != anchor_of(b) || a[anchor_of(a)] != b[anchor_of(b)] || a[0] != b[0]) {
      return false;
    }
  }
  return replacements.empty() || !replacements.back().with_next;
}
static_assert(runs_share_anchor(kFreeTextReplacements) &&
              runs_share_anchor(kIndicatorReplacements));

// An occurrence of one of a step's texts, or none (`replacement` null).
struct Occurrence {
  std::size_t at = std::string_view::npos;
  const Replacement* replacement = nullptr;
};

// The first occurrence of one of the step's texts at or after `from`.
Occurrence find_from(std::string_view text, Step step, std::size_t from) {
  const std::size_t anchor = anchor_of(step.front().from);
  const char anchor_byte = step.front().from[anchor];
  for (std::size_t at = text.find(anchor_byte, from + anchor); at != std::string_view::npos;
       at = text.find(anchor_byte, at + 1)) {
    const std::size_t start = at - anchor;
    if (text[start] != step.front().from.front()) continue;  // the common miss, uncompared
    for (const Replacement& replacement : step) {
      if (text.substr(start, replacement.from.size()) == replacement.from) {
        return {start, &replacement};
      }
    }
  }
  return {};
}

// Appends `text` to `out` with every occurrence of the step's texts, found
// left to right without overlaps, replaced; `first` is the first one.
void append_replaced(std::string_view text, Step step, Occurrence first, std::string& out) {
  std::size_t copied = 0;
  for (Occurrence found = first; found.replacement != nullptr;
       found = find_from(text, step, copied)) {
    out.append(text, copied, found.at - copied);
    out.append(found.replacement->to);
    copied = found.at + found.replacement->from.size();
  }
  out.append(text, copied);
}

// The same replacement on `text` itself. The write position never passes the
// read position, so the search always reads text not yet rewritten.
void replace_in_place(std::string& text, Step step, Occurrence first) {
  char* const data = text.data();
  std::size_t write = first.at;
  std::size_t read = first.at;
  for (Occurrence found = first; found.replacement != nullptr;
       found = find_from(text, step, read)) {
    const std::string_view to = found.replacement->to;
    std::memmove(data + write, data + read, found.at - read);
    write += found.at - read;
    std::memcpy(data + write, to.data(), to.size());
    write += to.size();
    read = found.at + found.replacement->from.size();
  }
  std::memmove(data + write, data + read, text.size() - read);
  text.resize(write + text.size() - read);
}

// The step that starts at `replacements[at]`.
Step step_at(std::span<const Replacement> replacements, std::size_t at) {
  std::size_t end = at + 1;
  while (replacements[end - 1].with_next) ++end;
  return replacements.subspan(at, end - at);
}

// Applies the steps in order, each to the whole result of the previous one.
// Until a step finds something the text stays where it is; the first one
// that does copies it into `storage` (reusing its capacity), later ones
// rewrite `storage` in place.
std::string_view apply_in_order(std::string_view text, std::span<const Replacement> replacements,
                                std::string& storage) {
  bool copied = false;
  for (std::size_t at = 0; at < replacements.size();) {
    const Step step = step_at(replacements, at);
    at += step.size();
    const std::string_view current = copied ? std::string_view(storage) : text;
    const Occurrence first = find_from(current, step, 0);
    if (first.replacement == nullptr) continue;
    if (copied) {
      replace_in_place(storage, step, first);
    } else {
      storage.clear();
      storage.reserve(text.size());
      append_replaced(text, step, first, storage);
      copied = true;
    }
  }
  return copied ? std::string_view(storage) : text;
}

// ---------------------------------------------------------------- links

// Bytes that end a link as the link pattern reads it.
bool is_link_end_byte(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == '"' || c == '\'' || c == '<' || c == '>';
}

bool is_word_byte(unsigned char c) {
  return ascii::is_alpha(char(c)) || ascii::is_digit(char(c)) || c == '_';
}

// Whether the "://" at `separator` follows "http" or "https" with no ASCII
// word character before the scheme.
bool follows_link_scheme(std::string_view text, std::size_t separator) {
  for (std::string_view scheme : {std::string_view("https"), std::string_view("http")}) {
    if (separator < scheme.size()) continue;
    const std::size_t start = separator - scheme.size();
    if (text.substr(start, scheme.size()) != scheme) continue;
    return start == 0 || !is_word_byte(static_cast<unsigned char>(text[start - 1]));
  }
  return false;
}

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The offset after the invisible joiners that start at `at`.
std::size_t skip_joiners(std::string_view text, std::size_t at) {
  while (at < text.size() && static_cast<unsigned char>(text[at]) >= 0x80) {
    const text::DecodedChar decoded = text::decode_at(text, at);
    if (!decoded.valid || !text::is_invisible_joiner(decoded.code_point)) break;
    at += decoded.length;
  }
  return at;
}

// Whether `text` begins with a scheme and "://" ("https://", "ldap://").
bool starts_with_scheme(std::string_view text) {
  if (text.empty() || !ascii::is_alpha(text.front())) return false;
  const std::size_t end = std::min(
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."),
      text.size());
  return text.substr(end).starts_with("://");
}

// Whether `text` begins with a dotted quad that no further digit or dot
// continues.
bool starts_with_address(std::string_view text) {
  const std::size_t end = std::min(text.find_first_not_of("0123456789."), text.size());
  std::string_view run = text.substr(0, end);
  if (run.ends_with('.')) run.remove_suffix(1);
  return parse_dotted_quad(run, LeadingZeros::Allowed).has_value();
}

// A digest is at least 32 hexadecimal digits.
constexpr std::size_t kShortestDigestDigits = 32;

bool starts_with_digest_run(std::string_view text) {
  if (text.size() < kShortestDigestDigits) return false;
  return std::all_of(text.begin(), text.begin() + kShortestDigestDigits, ascii::is_hex_digit);
}

// Whether a joiner that ends at `after` separates the link from a value of
// its own (a new link, an address, a digest) rather than breaking the link.
// Right after a mark of the path ("/", "=", "?", "&", "#") only a new link
// does: what follows such a mark is the rest of the path
// ("/gui/file/\u200B<digest>").
bool joiner_ends_link(std::string_view text, std::size_t after, bool after_path_mark) {
  const std::string_view next = text.substr(skip_joiners(text, after));
  if (starts_with_scheme(next)) return true;
  return !after_path_mark && (starts_with_address(next) || starts_with_digest_run(next));
}

bool is_path_mark(char c) { return c == '/' || c == '=' || c == '?' || c == '&' || c == '#'; }

// Walks the link whose "://" ends at `at`, up to its first link-end byte or
// refused character, adding the invisible joiners on the way to `joiners`.
// A joiner after the first character of the link that stands before a new
// link, or before an address or a digest other than right after a mark of
// its path, ends the link there. Returns where the walk stopped.
std::size_t walk_link(std::string_view text, std::size_t at, std::vector<ByteRange>& joiners) {
  const std::size_t start = at;
  bool in_path = false;  // a "/" after the host has been passed
  char last = 0;         // the last character before the joiners, when ASCII
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (is_link_end_byte(byte)) return at;
      in_path = in_path || byte == '/';
      last = static_cast<char>(byte);
      ++at;
      continue;
    }
    const text::DecodedChar decoded = text::decode_at(text, at);
    if (!decoded.valid) return at;
    if (text::is_invisible_joiner(decoded.code_point)) {
      const bool after_path_mark = in_path && is_path_mark(last);
      if (at > start && joiner_ends_link(text, at + decoded.length, after_path_mark)) return at;
      joiners.push_back({at, at + decoded.length});
      at += decoded.length;
      continue;
    }
    last = 0;
    if (first_refused_character(text.substr(at, decoded.length)) == 0) {
      return at;
    }
    at += decoded.length;
  }
  return at;
}

// Whether `text` holds a byte outside ASCII, 64 bytes at a time.
bool has_non_ascii_byte(std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  constexpr std::size_t kWords = 8;
  std::size_t at = 0;
  for (; at + kWords * sizeof(std::uint64_t) <= text.size(); at += kWords * sizeof(std::uint64_t)) {
    std::uint64_t words[kWords];
    std::memcpy(words, text.data() + at, sizeof words);
    std::uint64_t any = 0;
    for (std::uint64_t word : words) any |= word;
    if (any & kHigh) return true;
  }
  return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Whether `text` holds an invisible joiner at all: each is one of a few
// byte sequences outside ASCII, looked for with byte searches, so that the
// links of a text without one are not walked.
bool has_invisible_joiner(std::string_view text) {
  if (!has_non_ascii_byte(text)) return false;
  for (std::size_t lead = text.find('\xE2'); lead != std::string_view::npos;
       lead = text.find('\xE2', lead + 1)) {
    const std::string_view rest = text.substr(lead + 1, 2);
    if (rest == "\x80\x8B" || rest == "\x80\x8C" || rest == "\x80\x8D" || rest == "\x81\xA0") {
      return true;
    }
  }
  return text.find("\xEF\xBB\xBF") != std::string_view::npos ||
         text.find("\xC2\xAD") != std::string_view::npos;
}

// `text` without the byte ranges `dropped` (in order, apart).
std::string without_ranges(std::string_view text, const std::vector<ByteRange>& dropped) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t copied = 0;
  for (const ByteRange& range : dropped) {
    kept.append(text, copied, range.start - copied);
    copied = range.end;
  }
  kept.append(text, copied);
  return kept;
}

// ---------------------------------------------------------------- values

// The run of invisible joiners that starts at or after `from`, if any.
std::optional<ByteRange> next_joiner_run(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) < 0x80) continue;
    const std::size_t end = skip_joiners(text, at);
    if (end > at) return ByteRange{at, end};
    at += text::decode_at(text, at).length - 1;
  }
  return std::nullopt;
}

// Up to `count` bytes before `at` and after `end`, passing over other runs of
// joiners: the text a reader sees around a run.
std::string visible_before(std::string_view text, std::size_t at, std::size_t count) {
  std::string seen;
  while (at > 0 && seen.size() < count) {
    std::size_t lead = at - 1;
    while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    if (skip_joiners(text, lead) != at) seen.insert(0, text.substr(lead, at - lead));
    at = lead;
  }
  return seen;
}

std::string visible_after(std::string_view text, std::size_t at, std::size_t count) {
  std::string seen;
  while (at < text.size() && seen.size() < count) {
    const std::size_t past = skip_joiners(text, at);
    if (past > at) {
      at = past;
      continue;
    }
    seen += text[at++];
  }
  return seen;
}

// Whether the joiners stand inside a defang bracket ("[\u200B.]"), which
// reads as the bracket without them.
bool inside_defang_bracket(std::string_view text, const ByteRange& run) {
  static constexpr std::array<std::string_view, 3> kBrackets = {"[.]", "(.)", "[dot]"};
  const std::string before = visible_before(text, run.start, 4);
  const std::string after = visible_after(text, run.end, 4);
  return std::any_of(kBrackets.begin(), kBrackets.end(), [&](std::string_view bracket) {
    for (std::size_t split = 1; split < bracket.size(); ++split) {
      if (before.ends_with(bracket.substr(0, split)) && after.starts_with(bracket.substr(split))) {
        return true;
      }
    }
    return false;
  });
}

bool is_ascii_word_byte(char c) { return is_word_byte(static_cast<unsigned char>(c)); }

// Whether the digits and dots that end at `end` end a dotted quad
// ("…185.31.0.2"): its last group is an address's octet, not a digest's.
bool ends_with_address(std::string_view text, std::size_t end) {
  std::size_t start = end;
  int dots = 0;
  while (start > 0 && (ascii::is_digit(text[start - 1]) || text[start - 1] == '.')) {
    if (text[start - 1] == '.' && ++dots == 4) break;
    --start;
  }
  return parse_dotted_quad(text.substr(start, end - start), LeadingZeros::Allowed).has_value();
}

// A label names what follows it in this many words at most.
constexpr std::size_t kLabelWords = 6;

// The last `count` words of `line` (with what stands between them).
std::string_view last_words(std::string_view line, std::size_t count) {
  std::size_t start = line.size();
  for (std::size_t words = 0; words < count;) {
    while (start > 0 && ascii::is_blank(line[start - 1])) --start;
    if (start == 0) break;
    while (start > 0 && !ascii::is_blank(line[start - 1])) --start;
    ++words;
  }
  return line.substr(start);
}

// Where the line that holds the byte before `at` starts.
std::size_t line_start(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  const std::size_t feed = text.rfind('\n', at - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

// The label of the value that starts at `at`: the last few words of its line
// before it ("MD5 of the dropper:"), or, where it starts its line, the line
// before (blank ones passed over) when that is a few words only.
std::string_view label_before(std::string_view text, std::size_t at) {
  std::size_t start = line_start(text, at);
  std::string_view line = text.substr(start, at - start);
  if (!text::trim(line).empty()) return last_words(line, kLabelWords);
  while (start > 0) {
    const std::size_t end = start - 1;  // the line feed that ends the line before
    start = line_start(text, end);
    line = text.substr(start, end - start);
    if (text::trim(line).empty()) continue;
    return text::word_count_up_to(line, kLabelWords + 1) <= kLabelWords ? line : std::string_view();
  }
  return {};
}

// Whether two digests of 32 digits that a joiner glues ("<32>\u200B<32>")
// are two MD5 digests: where their label names MD5 and not SHA-256. Elsewhere
// the 64 digits a reader sees as one word are one SHA-256, which an editor
// split to let the line wrap.
bool are_two_md5(std::string_view text, std::size_t first) {
  const text::NamedDigests named = text::named_digests(label_before(text, first));
  return named.md5 && !named.sha256;
}

// Whether the joiners split one digest: hex digits on both sides, whole
// words together, as many as a digest has ("2c26…\u200B1342…"), two halves
// of 32 digits unless their label makes them two MD5 digests. The digits of
// an address beside them are none of a digest's ("185.31.0.2\u200B<39 hex
// digits>" is an address and a run that is no digest).
bool splits_digest(std::string_view text, const ByteRange& run) {
  if (ends_with_address(text, run.start) || starts_with_address(text.substr(run.end))) {
    return false;
  }
  std::size_t first = run.start;
  while (first > 0 && ascii::is_hex_digit(text[first - 1])) --first;
  std::size_t last = run.end;
  while (last < text.size() && ascii::is_hex_digit(text[last])) ++last;
  if (first == run.start || last == run.end) return false;
  if ((first > 0 && is_ascii_word_byte(text[first - 1])) ||
      (last < text.size() && is_ascii_word_byte(text[last]))) {
    return false;
  }
  const std::size_t digits = (run.start - first) + (last - run.end);
  if (run.start - first == 32 && last - run.end == 32) return !are_two_md5(text, first);
  return digits == 32 || digits == 40 || digits == 64;
}

// The runs of joiners that break a value outside a link: a defang bracket,
// a digest.
std::vector<ByteRange> value_joiners(std::string_view text) {
  std::vector<ByteRange> runs;
  for (std::optional<ByteRange> run = next_joiner_run(text, 0); run;
       run = next_joiner_run(text, run->end)) {
    if (inside_defang_bracket(text, *run) || splits_digest(text, *run)) runs.push_back(*run);
  }
  return runs;
}

// A change the refang makes to the joiners: a run of them dropped, or read
// as the space that a reader sees between two values.
struct JoinerEdit {
  ByteRange range;
  bool as_space = false;
};

// Whether the run of joiners stands between a character a reader sees and
// a value of its own (a link, an address, a digest): "Seen:\u200D<address>",
// "…/auth\u200C<digest>". A run after white space stays, glued to the value.
bool separates_value(std::string_view text, const ByteRange& run) {
  if (run.start == 0 || is_link_end_byte(static_cast<unsigned char>(text[run.start - 1]))) {
    return false;
  }
  const std::string_view next = text.substr(run.end);
  return starts_with_scheme(next) || starts_with_address(next) || starts_with_digest_run(next);
}

// The edits of a text that holds a joiner: the joiners inside its links
// dropped, and outside them (a link's end among them) each run that
// separates a value read as a space.
std::vector<JoinerEdit> joiner_edits(std::string_view text) {
  std::vector<ByteRange> inside;
  std::vector<ByteRange> links;
  for (std::size_t separator = text.find("://"); separator != std::string_view::npos;
       separator = text.find("://", separator + 1)) {
    if (!follows_link_scheme(text, separator)) continue;
    const std::size_t start = separator + 3;
    separator = walk_link(text, start, inside);
    links.push_back({start, separator});
  }
  std::vector<JoinerEdit> edits;
  auto next_inside = inside.begin();
  auto link = links.begin();
  for (std::optional<ByteRange> run = next_joiner_run(text, 0); run;
       run = next_joiner_run(text, run->end)) {
    for (; next_inside != inside.end() && next_inside->start < run->end; ++next_inside) {
      edits.push_back({*next_inside});
    }
    while (link != links.end() && link->end <= run->start) ++link;
    const bool in_link = link != links.end() && link->start <= run->start;
    if (!in_link && separates_value(text, *run)) edits.push_back({*run, true});
  }
  for (; next_inside != inside.end(); ++next_inside) edits.push_back({*next_inside});
  return edits;
}

// `text` with the joiner edits made, written to `storage` when there are
// any (`text` may already lie in it); `text` holds a joiner.
std::string_view join_links(std::string_view text, std::string& storage) {
  const std::vector<JoinerEdit> edits = joiner_edits(text);
  if (edits.empty()) return text;
  std::string joined;
  joined.reserve(text.size());
  std::size_t copied = 0;
  for (const JoinerEdit& edit : edits) {
    joined.append(text, copied, edit.range.start - copied);
    if (edit.as_space) joined += ' ';
    copied = edit.range.end;
  }
  joined.append(text, copied);
  storage.assign(joined);
  return storage;
}

// The free-text refang of a text that holds invisible joiners: those that
// break a defang bracket or a digest go first, then the replacements, then
// the joiners of links and values.
std::string_view refang_with_joiners(std::string_view text, std::string& storage) {
  const std::vector<ByteRange> breaks = value_joiners(text);
  const std::string unbroken = breaks.empty() ? std::string() : without_ranges(text, breaks);
  const std::string_view source = breaks.empty() ? text : std::string_view(unbroken);
  std::string_view refanged = apply_in_order(source, kFreeTextReplacements, storage);
  if (!breaks.empty() && refanged.data() != storage.data()) refanged = storage.assign(refanged);
  return join_links(refanged, storage);
}

}  // namespace

std::string_view refang_free_text(std::string_view text, std::string& storage) {
  if (!has_invisible_joiner(text)) return apply_in_order(text, kFreeTextReplacements, storage);
  return refang_with_joiners(text, storage);
}

std::string refang_indicator(std::string_view text) {
  std::string storage;
  const std::string_view refanged =
      apply_in_order(text::trim(text), kIndicatorReplacements, storage);
  if (refanged.data() == storage.data()) return storage;
  return std::string(refanged);
}

}  // namespace zelvo::extract
