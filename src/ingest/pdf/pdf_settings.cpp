#include "ingest/pdf/pdf_settings.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zelvo::ingest {
namespace {

std::uint64_t setting(const char* test_variable, std::uint64_t value) {
#ifdef ZELVO_TEST_BUILD
  if (const char* replaced = std::getenv(test_variable)) {
    const std::string_view text(replaced);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) return number;
  }
#else
  (void)test_variable;
#endif
  return value;
}

}  // namespace

const PdfSettings& pdf_settings() {
  static const PdfSettings settings{
      .user_agent = std::string(PDF_USER_AGENT),
      .max_bytes = static_cast<std::size_t>(setting("ZELVO_TEST_PDF_MAX_BYTES", PDF_MAX_BYTES)),
      .timeout = std::chrono::milliseconds(setting(
          "ZELVO_TEST_PDF_TIMEOUT_MS",
          std::chrono::duration_cast<std::chrono::milliseconds>(PDF_DOWNLOAD_TIMEOUT).count())),
  };
  return settings;
}

http::ClientOptions pdf_client_options(const PdfSettings& settings) {
  return {.user_agent = settings.user_agent,
          .timeout = settings.timeout,
          .max_body_bytes = settings.max_bytes};
}

}  // namespace zelvo::ingest
