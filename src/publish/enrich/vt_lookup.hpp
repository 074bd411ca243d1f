#pragma once
// The VirusTotal source: asks the VirusTotal API v3 about one ip, domain or
// file-hash indicator and turns the answer into a score, a hit count and a
// first-seen time.
//
// For every answer it writes "[vt] <type> <value> -> http_status=<status>"
// to its log, and for a decoded one also
// "[vt] <type> <value> -> vt_score=Some(20) vt_hits=Some(4)" (None when
// empty).

#include <chrono>
#include <string>
#include <string_view>

#include "common/core/line_writer.hpp"
#include "publish/enrich/enrich_settings.hpp"
#include "publish/enrich/enrich_types.hpp"

namespace zelvo::publish {

// The VirusTotal client's user agent (its time limit per request is
// kVtTimeout of enrich_settings.hpp).
inline constexpr std::string_view kVtUserAgent = "ZelVO-TI/0.1";

class VtProvider : public EnrichProvider {
 public:
  // `api_key` may be empty (every lookup is then skipped); `api_base` is the
  // scheme and host in front of "/api/v3/".
  VtProvider(std::string api_key, std::string api_base, LineWriter& log);

  // - Skipped, without a request: a blank key, or a type other than ip,
  //   domain, md5, sha1, sha256.
  // - Other, without a request: a value that does not have its type's form.
  // - Http: the exchange failed, or a status other than 200, 404 and 429
  //   ("VT 401 Unauthorized <url>"); Skipped for 404 and 429.
  // - Json: a 200 body that is not JSON.
  // - Otherwise vt_hits = malicious + suspicious of data.attributes.
  //   last_analysis_stats (a count that is missing or not an integer counts
  //   0, a negative one 0, a huge one saturates), vt_score = 5 x vt_hits up
  //   to 100, both empty without the statistics object; first_seen = the
  //   RFC 3339 UTC text of creation_date, else whois_date (ip, domain) or of
  //   first_submission_date (hashes).
  // The value is sent as one percent-encoded path segment, the key in the
  // "x-apikey" header as it is; a redirect is not followed (its status is
  // one like any other). A client that cannot be built is thrown.
  LookupOutcome lookup(std::string_view value, std::string_view ioc_type) const override;
  std::string_view name() const override { return "VirusTotal"; }

 private:
  std::string api_key_;
  std::string api_base_;
  LineWriter& log_;
};

}  // namespace zelvo::publish
