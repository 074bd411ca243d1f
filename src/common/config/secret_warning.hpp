#pragma once
// The one warning about a secret (a token, a key, a header that carries one)
// taken from somewhere other local users can read it: the command line shows
// it in every process list, a settings file may be shared or backed up. The
// warning names the environment variable that keeps it private; it never
// holds the secret.
//
//   skips.report("bearer outside the environment",
//                secret_warning("[twitter]", "the bearer token was given on the command line",
//                               "TWITTER_BEARER"));

#include <string>
#include <string_view>

namespace zelvo::config {

// "<area> warning: <what_happened>; the environment variable <variable> is
// the safer place for it".
std::string secret_warning(std::string_view area, std::string_view what_happened,
                           std::string_view variable);

}  // namespace zelvo::config
