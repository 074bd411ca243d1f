#pragma once
// Settings of the TAXII 2.1 client: how it names itself, what it accepts and
// the bounds that keep one pull finite. `taxii_client_limits()` is what the
// command uses; tests pass limits of their own.
//
// A pull has no total time limit: a large collection over a slow link may
// take long. What ends it is a server that stops sending: no byte for
// TAXII_STALL_LIMIT, or a connection not made within it.

#include <chrono>
#include <cstddef>
#include <string_view>

namespace zelvo::ingest {

// The user agent of the command's own HTTP client.
inline constexpr std::string_view TAXII_USER_AGENT = "ZelVO-TI/0.9 (+support@zelvo.io)";

// The media type of TAXII 2.1, sent as Accept on every request: TAXII 2.1
// servers answer 406 to a request that does not accept it.
inline constexpr std::string_view TAXII_MEDIA_TYPE = "application/taxii+json;version=2.1";

// The collection asked for when the command names none; when the server has
// no collection of that id or title, its first collection is pulled.
inline constexpr std::string_view TAXII_DEFAULT_COLLECTION = "Enterprise ATT&CK";

// How long a request may receive nothing before the pull ends with an error.
inline constexpr std::chrono::milliseconds TAXII_STALL_LIMIT = std::chrono::seconds(120);

struct TaxiiClientLimits {
  // Total time for one request, body included; zero: none (the command's).
  std::chrono::milliseconds request_timeout{0};
  // No byte received for this long, or no connection made within it, ends
  // a request; a slow answer that keeps moving is never cut.
  std::chrono::milliseconds stall_limit = TAXII_STALL_LIMIT;
  // Objects asked for per page; the request for every page repeats it.
  std::size_t page_limit = 1000;
  // Objects pages followed through "next" in one pull; the pages before the
  // bound stay stored. A billion objects at the page limit above.
  std::size_t max_pages = 1'000'000;
  // Largest body of one answer (a collection served in one page can be large).
  std::size_t max_body_bytes = std::size_t{256} * 1024 * 1024;
};

// The limits of the command: the values above. A setting override named
// TAXII_STALL_LIMIT_MS (whole milliseconds; see
// common/core/setting_override.hpp) replaces the stall limit, so end-to-end
// tests can reach it.
TaxiiClientLimits taxii_client_limits();

}  // namespace zelvo::ingest
