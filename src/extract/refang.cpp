#include "extract/refang.hpp"

#include <array>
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

// Appends `text` to `out` with every occurrence of `step.from`, found left to
// right without overlaps, replaced; `first` is the offset of the first one.
void append_replaced(std::string_view text, const Replacement& step, std::size_t first,
                     std::string& out) {
  std::size_t copied = 0;
  for (std::size_t found = first; found != std::string_view::npos;
       found = text.find(step.from, copied)) {
    out.append(text, copied, found - copied);
    out.append(step.to);
    copied = found + step.from.size();
  }
  out.append(text, copied);
}

// Applies the steps in order, each to the whole result of the previous one.
// Steps that find nothing copy nothing.
std::string_view apply_in_order(std::string_view text, std::span<const Replacement> steps,
                                std::string& storage) {
  std::string_view current = text;
  std::string next;
  for (const Replacement& step : steps) {
    const std::size_t first = current.find(step.from);
    if (first == std::string_view::npos) continue;
    next.clear();
    next.reserve(current.size());
    append_replaced(current, step, first, next);
    storage.swap(next);
    current = storage;
  }
  return current;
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
