#pragma once
// Base64 with the standard alphabet and "=" padding.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvo {

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Decodes canonical Base64 only: standard alphabet, exact padding, no white
// space, no stray bits in the last character, nothing after the padding.
// Returns nothing for any other text.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zelvo
