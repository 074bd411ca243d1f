#pragma once
// The settings of PDF report downloads. The constants are the shipped
// values; `pdf_settings()` is what the code reads.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/http/http_client.hpp"

namespace zelvo::ingest {

inline constexpr std::string_view PDF_USER_AGENT = "ZelVO-CTI/v1.3";
// A report larger than this is refused while it downloads.
inline constexpr std::size_t PDF_MAX_BYTES = 100 * 1024 * 1024;
// The whole download, redirects included, must finish within this time.
inline constexpr std::chrono::seconds PDF_DOWNLOAD_TIMEOUT{300};

struct PdfSettings {
  std::string user_agent;
  std::size_t max_bytes;
  std::chrono::milliseconds timeout;
};

// The settings in force: the constants above. Setting overrides named
// PDF_MAX_BYTES and PDF_TIMEOUT_MS (whole numbers; see
// common/core/setting_override.hpp) replace the size cap and the time limit,
// so end-to-end tests can reach them. Read once, on first use.
const PdfSettings& pdf_settings();

// The options of the client that downloads reports: the settings' user
// agent, time limit and size cap, the client's defaults otherwise.
http::ClientOptions pdf_client_options(const PdfSettings& settings = pdf_settings());

}  // namespace zelvo::ingest
