#pragma once
// Reading the HTML pages in tests/data/html.

#include <string>

#include "support/test_data.hpp"

namespace zelvo::html {

inline std::string read_html_fixture(const std::string& name) {
  return testing::read_test_data("html/" + name);
}

}  // namespace zelvo::html
