#pragma once
// The AMP (accelerated mobile page) rendering of an article, whose HTML is
// usually free of the script-built layout of the normal page.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http/http_client.hpp"

namespace zelvo::ingest {

// The three addresses tried for the AMP page of `url`: the URL without its
// trailing "/" characters followed by "/amp/", "?amp" and "?output=amp", in
// that order. The suffix goes after the text unchanged, also after a query.
std::vector<std::string> amp_candidates(std::string_view url);

// Whether a fetched body is taken as the AMP page: it holds "<html amp" or
// "<amp-" (case-sensitive), or is longer than 5000 bytes.
bool looks_like_amp_page(std::string_view body);

// GETs the candidates of `url` one after another and returns the text of the
// first body that looks_like_amp_page(). A candidate that is not a valid URL,
// cannot be fetched or answers outside 200-299 is passed over. Never throws
// for a failed fetch; nothing when no candidate is accepted.
std::optional<std::string> fetch_article_with_amp_fallback(const http::Client& client,
                                                           std::string_view url);

}  // namespace zelvo::ingest
