#include "extract/refang.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "common/text/text.hpp"

namespace zelvo::extract {

namespace {

struct Replacement {
  std::string_view from;
  std::string_view to;
};

constexpr std::array<Replacement, 5> kFreeTextReplacements = {{
    {"hxxps://", "https://"},
    {"hxxp://", "http://"},
    {"[.]", "."},
    {"(.)", "."},
    {"[dot]", "."},
}};

constexpr std::array<Replacement, 14> kIndicatorReplacements = {{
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

// The offset of the first occurrence of `needle` at or after `from`.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t anchor = anchor_of(needle);
  for (std::size_t at = text.find(needle[anchor], from + anchor); at != std::string_view::npos;
       at = text.find(needle[anchor], at + 1)) {
    const std::size_t start = at - anchor;
    if (text.substr(start, needle.size()) == needle) return start;
  }
  return std::string_view::npos;
}

// Appends `text` to `out` with every occurrence of `step.from`, found left to
// right without overlaps, replaced; `first` is the offset of the first one.
void append_replaced(std::string_view text, const Replacement& step, std::size_t first,
                     std::string& out) {
  std::size_t copied = 0;
  for (std::size_t found = first; found != std::string_view::npos;
       found = find_from(text, step.from, copied)) {
    out.append(text, copied, found - copied);
    out.append(step.to);
    copied = found + step.from.size();
  }
  out.append(text, copied);
}

// The same replacement on `text` itself. The write position never passes the
// read position, so the search always reads text not yet rewritten.
void replace_in_place(std::string& text, const Replacement& step, std::size_t first) {
  char* const data = text.data();
  std::size_t write = first;
  std::size_t read = first;
  for (std::size_t found = first; found != std::string_view::npos;
       found = find_from(text, step.from, read)) {
    std::memmove(data + write, data + read, found - read);
    write += found - read;
    std::memcpy(data + write, step.to.data(), step.to.size());
    write += step.to.size();
    read = found + step.from.size();
  }
  std::memmove(data + write, data + read, text.size() - read);
  text.resize(write + text.size() - read);
}

// Applies the steps in order, each to the whole result of the previous one.
// Until a step finds something the text stays where it is; the first one
// that does copies it into `storage` (reusing its capacity), later ones
// rewrite `storage` in place.
std::string_view apply_in_order(std::string_view text, std::span<const Replacement> steps,
                                std::string& storage) {
  bool copied = false;
  for (const Replacement& step : steps) {
    const std::string_view current = copied ? std::string_view(storage) : text;
    const std::size_t first = find_from(current, step.from, 0);
    if (first == std::string_view::npos) continue;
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

}  // namespace

std::string_view refang_free_text(std::string_view text, std::string& storage) {
  return apply_in_order(text, kFreeTextReplacements, storage);
}

std::string refang_indicator(std::string_view text) {
  std::string storage;
  const std::string_view refanged =
      apply_in_order(text::trim(text), kIndicatorReplacements, storage);
  if (refanged.data() == storage.data()) return storage;
  return std::string(refanged);
}

}  // namespace zelvo::extract
