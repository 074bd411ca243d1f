/*
 * Builds the PDF download settings once from the shipped constants, letting named overrides
 * replace the size cap and the timeout, and turns them into HTTP client options.
 */
#include "ingest/pdf/pdf_settings.hpp"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "common/core/setting_override.hpp"

namespace zelvo::ingest {
namespace {

// An override is used only when its whole text parses as an unsigned 64-bit number. "1048576"
// gives 1048576, while "10MB", "-1", "" or a value that overflows all fall back to `value`.
std::uint64_t setting(std::string_view name, std::uint64_t value) {
  if (const auto replaced = setting_override(name)) {
    const std::string_view text(*replaced);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size()) return number;
  }
  return value;
}

}  // namespace

const PdfSettings& pdf_settings() {
  // As a function-local static, this is initialized once, on the first call. Overrides changed
  // after that are not seen.
  static const PdfSettings settings{
      .user_agent = std::string(PDF_USER_AGENT),
      .max_bytes = static_cast<std::size_t>(setting("PDF_MAX_BYTES", PDF_MAX_BYTES)),
      .timeout = std::chrono::milliseconds(setting(
          "PDF_TIMEOUT_MS",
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
