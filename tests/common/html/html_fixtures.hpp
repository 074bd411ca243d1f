#pragma once
// Reading the HTML pages in tests/data/html.

#include <fstream>
#include <sstream>
#include <string>

namespace zelvo::html {

inline std::string read_html_fixture(const std::string& name) {
  std::ifstream in(std::string(ZELVO_TEST_DATA_DIR) + "/html/" + name, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace zelvo::html
