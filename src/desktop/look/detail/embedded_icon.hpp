#pragma once
// The bytes of assets/icon.png, compiled into the program by the build.

#include <cstddef>

namespace zelvo::desktop::detail {

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

}  // namespace zelvo::desktop::detail
