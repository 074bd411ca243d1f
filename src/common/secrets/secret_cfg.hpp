#pragma once
// The record of the API-key file and its JSON form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo {

// One API-key file. A present key holds the Base64 text of a protected blob,
// or a plaintext key placed in the file by hand until it is migrated.
struct SecretCfg {
  std::optional<std::string> vt_api_key;
  std::optional<std::string> urlhaus_api_key;
  std::uint32_t ver = 0;

  friend bool operator==(const SecretCfg&, const SecretCfg&) = default;
};

// Reads the file's content strictly: one JSON object with white space around
// it allowed and nothing else; `vt_api_key` and `urlhaus_api_key` a string,
// null or missing; `ver` present and an unsigned 32-bit integer; other keys
// ignored. A key given twice, a value of the wrong type, invalid UTF-8 or a
// byte-order mark make the content invalid (nothing is returned).
std::optional<SecretCfg> parse_secret_cfg(std::string_view content);

// The written form: two-space indent, the fields in declared order, an absent
// key as null, no line break after the closing brace. Throws when a key is not
// valid UTF-8.
std::string serialise_secret_cfg(const SecretCfg& cfg);

}  // namespace zelvo
