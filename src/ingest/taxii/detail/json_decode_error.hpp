#pragma once
// The error of an answer whose body is not JSON.

#include <exception>
#include <stdexcept>
#include <string_view>

namespace zelvo::ingest::taxii {

// "JSON decode failed for <url>: <reader's message>\nBody: <body>"; the URL
// is shown without credentials. Never throws anything but allocation failure.
std::runtime_error json_decode_error_context(std::string_view url, std::string_view body,
                                             const std::exception& reader_error);

}  // namespace zelvo::ingest::taxii
