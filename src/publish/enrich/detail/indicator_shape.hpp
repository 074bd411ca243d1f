#pragma once
// Whether an indicator value has the form its type promises, before it is
// put into a request path.

#include <string_view>

namespace zelvo::publish::detail {

// "ip": an IPv4 dotted quad or an IPv6 address in text form; "domain": dot-
// separated labels of ASCII letters, digits, "-" and "_" (1 to 63 bytes each,
// no "-" at either end, 253 bytes at most); "md5", "sha1", "sha256": 32, 40 or
// 64 hexadecimal digits. Any other type: false.
bool has_indicator_shape(std::string_view value, std::string_view ioc_type);

}  // namespace zelvo::publish::detail
