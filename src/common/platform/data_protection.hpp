#pragma once
// Per-user protection of small secrets, standing in for the Windows
// data-protection API. A blob made by protect() opens only with the master
// key of the user who made it: a random 32-byte key kept in
// $XDG_CONFIG_HOME/zelvo-ti/master.key (else $HOME/.config/zelvo-ti/master.key),
// created on first use with mode 0600 in a folder of mode 0700. As ssh does
// for private keys, a key file that is not a 32-byte regular file owned by
// the user, or that group or others may access, is refused.
//
// Blob layout: a fixed magic prefix, a random 24-byte nonce, then the
// XChaCha20-Poly1305 ciphertext with its 16-byte tag (the prefix is
// authenticated as associated data). Every call draws a fresh nonce, so
// protecting the same bytes twice gives different blobs, and any change to a
// blob makes it fail to open.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/core/environment.hpp"

namespace zelvo::platform {

using Bytes = std::vector<std::uint8_t>;

// Encrypts `plain` for the current user, creating the master key when it does
// not exist yet. Throws std::runtime_error "CryptProtectData failed" (the
// cause nested inside).
Bytes protect(std::span<const std::uint8_t> plain);

// Opens a blob made by protect() for the current user. Throws
// std::runtime_error "CryptUnprotectData failed" (the cause nested inside) on
// a wrong prefix, a failed tag check, a blob of another user's master key, or
// a missing master key.
Bytes unprotect(std::span<const std::uint8_t> blob);

// Whether `bytes` start with the magic prefix of a protected blob.
bool is_protected_blob(std::span<const std::uint8_t> bytes);

// Where the current user's master key lives (it may not exist yet), with
// XDG_CONFIG_HOME and HOME read through `env`. Throws when neither of them
// nor the password database names a folder.
std::filesystem::path master_key_path(const EnvLookup& env = process_env);

}  // namespace zelvo::platform
