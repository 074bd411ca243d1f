#pragma once
// The URLhaus source: one form POST to the URLhaus API per url, host or
// payload indicator, its JSON answer turned into an EnrichResult.
//
// For every decoded answer it writes
// "[urlhaus] <type> <value> -> query_status=<status>" to its log.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/core/line_writer.hpp"
#include "common/http/http_client.hpp"
#include "publish/enrich/enrich_keys.hpp"
#include "publish/enrich/enrich_settings.hpp"
#include "publish/enrich/enrich_types.hpp"

namespace zelvo::publish {

struct UrlhausSettings {
  std::string auth_key;  // as resolved, untrimmed; empty when none is configured
  std::string base_url;  // used as it is, no slash added or removed
};

// The key of resolve_urlhaus_auth_key, and URLHAUS_BASE when it is set and
// valid UTF-8 (even empty), else `default_base`. Writes nothing.
UrlhausSettings resolve_urlhaus_settings(const EnrichEnvironment& environment,
                                         std::string_view default_base);

class UrlhausProvider : public EnrichProvider {
 public:
  // Builds the provider's own client: no user agent, kUrlhausTimeout, and no
  // redirect followed, so the key header reaches no other host.
  UrlhausProvider(UrlhausSettings settings, LineWriter& log);

  const UrlhausSettings& settings() const { return settings_; }

  // Types "url" (endpoint "url/", field "url"), "ip", "domain", "fqdn",
  // "hostname" ("host/", "host"), "md5" and "sha256" ("payload/", "md5_hash"
  // or "sha256_hash"); any other type gives an empty result at once.
  // - Skipped, without a request: a blank key.
  // - Http: the exchange failed.
  // - BadStatus: status 401 ("401 Unauthorized (check URLHAUS_AUTH_KEY)"),
  //   or another status from 400 to 599 (the client's status text); 403 is
  //   Skipped.
  // - Skipped: a body that is empty or an HTML page.
  // - Json: a body that does not decode as the endpoint's answer.
  // - Otherwise the answer mapped when its query_status is "ok", else an
  //   empty result.
  // The value goes in the form body, the key in the "Auth-Key" header.
  LookupOutcome lookup(std::string_view value, std::string_view ioc_type) const override;
  std::string_view name() const override { return "URLhaus"; }

 private:
  UrlhausSettings settings_;
  http::Client client_;
  LineWriter& log_;
};

// The provider for `settings`, after writing "[urlhaus] INFO: No URLHAUS auth
// key configured; some endpoints may return 401/limited data" to `log` when
// the key is empty.
std::shared_ptr<const UrlhausProvider> build_urlhaus_provider(UrlhausSettings settings,
                                                              LineWriter& log);

}  // namespace zelvo::publish
