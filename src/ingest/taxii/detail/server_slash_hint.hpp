#pragma once
// The collection list of a `--server` written without its final "/": the
// API root is joined to the server as written ("…/taxii2" and "api/" give
// "…/taxii2api/collections"), so the server answers with an error that does
// not say why. A refused answer is then told what to change.

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace zelvo::ingest::taxii {

// Runs `request` (the collection-list request of `server` and `api_root`).
// When it ends in an HTTP status error and the two texts run together
// without a "/" between them, the error is rethrown nested in one that says
// to end `--server` with "/"; any other outcome passes unchanged.
nlohmann::json with_server_slash_hint(std::string_view server, std::string_view api_root,
                                      const std::function<nlohmann::json()>& request);

}  // namespace zelvo::ingest::taxii
