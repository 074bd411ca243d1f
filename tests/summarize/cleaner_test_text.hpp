#pragma once
// Text builders shared by the cleaner tests.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::summarize::test {

// One case of a cleaner's table: what goes in, what comes out.
struct TextCase {
  std::string name;
  std::string text;
  std::string expected;
};

// `part` written `times` times.
inline std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// `count` copies of `word` separated by single spaces.
inline std::string words(std::size_t count, std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out.append(i ? " " : "").append(word);
  return out;
}

// `text` as one HTML paragraph.
inline std::string html_paragraph(std::string_view text) {
  return "<p>" + std::string(text) + "</p>";
}

}  // namespace zelvo::summarize::test
