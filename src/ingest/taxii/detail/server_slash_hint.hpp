#pragma once
// A `--server` written without its final "/": TAXII addresses end in one,
// and the API root is joined to the server as written ("…/taxii2" and "api/"
// give "…/taxii2api/collections"), so the server answers with an error that
// does not say why. A refused answer is then told what to change.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo::ingest::taxii {

// Runs `request`: discovery at `server` (an empty `api_root`), or the
// collection list of `server` and `api_root`. When it ends in an HTTP status
// error and `server` ends without a "/" that `api_root` does not bring
// either, the error is rethrown nested in one that says to end `--server`
// with "/"; any other outcome passes unchanged.
nlohmann::json with_server_slash_hint(std::string_view server, std::string_view api_root,
                                      const std::function<nlohmann::json()>& request);

}  // namespace zelvo::ingest::taxii
