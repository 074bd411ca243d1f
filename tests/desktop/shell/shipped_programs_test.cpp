// The built programs a user runs carry no test setting: no ZELVO_TEST_ name
// is in either file, while their test variants, which read such settings, do
// hold one (so the scan itself is shown to find them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

namespace {

bool file_holds(const char* path, std::string_view text) {
  std::string bytes(std::filesystem::file_size(path), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::search(bytes.begin(), bytes.end(),
                     std::boyer_moore_horspool_searcher(text.begin(), text.end())) != bytes.end();
}

TEST(ShippedPrograms, HoldNoTestSettingNames) {
  struct Case {
    const char* program;
    bool holds_test_settings;
  };
  const Case cases[] = {
      {ZELVO_TI_BINARY, false},
      {ZELVO_TI_UI_BINARY, false},
      {ZELVO_TI_TEST_BINARY, true},
      {ZELVO_TI_UI_TEST_BINARY, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_holds(c.program, "ZELVO_TEST_"), c.holds_test_settings) << c.program;
  }
}

}  // namespace
