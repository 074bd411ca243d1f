#pragma once
// Reading the article fixtures and building texts of exact sizes.

#include <string>
#include <string_view>

#include "support/test_data.hpp"

namespace zelvo::test {

inline std::string article_fixture(std::string_view name) {
  return testing::read_test_data("article/" + std::string(name));
}

inline std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

}  // namespace zelvo::test
