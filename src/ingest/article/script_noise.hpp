#pragma once
// Telling page script or configuration code from prose.

#include <string_view>

namespace zelvo::ingest {

// True when the text's first 800 characters hold one of the script markers
// ("var ", "function(", "ajax_url", "<script", "clientlibs", "webData.",
// "globalConfig", "navigator.", "document.") and fewer than 45 of every 100
// of their bytes are alphabetic characters.
bool looks_like_script_noise(std::string_view text);

}  // namespace zelvo::ingest
