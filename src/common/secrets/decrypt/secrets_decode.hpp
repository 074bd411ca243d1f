#pragma once
// The API-key store, reading side: turns a stored key value back into the
// plaintext key. Only the command-line program links this; the desktop
// program writes keys but never reads them back.

#include <optional>
#include <string>
#include <string_view>

#include "common/secrets/secrets_store.hpp"

namespace zelvo {

// Returns the plaintext of the stored VirusTotal key `stored`, as loaded in
// `cfg`:
// - the Base64 text of a protected blob opens to the key (invalid UTF-8 in it
//   replaced by U+FFFD);
// - a blob that does not open (made by another user, altered) is an error: one
//   warning line goes to standard error, the file and `cfg` stay unchanged;
// - any other value is a plaintext key placed by hand: it is protected, put
//   into `cfg` and saved, and returned unchanged. A protect or save error is
//   thrown.
// The key itself never appears in a message.
std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg);
std::string decode_stored_vt_key(std::string_view stored, SecretCfg& cfg, const SecretStore& store);

// The same for the stored URLhaus Auth-Key.
std::string decode_stored_urlhaus_key(std::string_view stored, SecretCfg& cfg);
std::string decode_stored_urlhaus_key(std::string_view stored, SecretCfg& cfg,
                                      const SecretStore& store);

// The key a stored value stands for, without changing anything and without a
// message: the plaintext of a blob that opens for this user, the value
// itself when it is no blob (a plaintext key), nothing when the blob does not
// open.
std::optional<std::string> stored_key_plaintext(std::string_view stored);

}  // namespace zelvo
