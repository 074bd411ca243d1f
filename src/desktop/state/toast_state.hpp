#pragma once
// The toast: a short confirmation that fades, and when it was raised.

#include <chrono>
#include <optional>
#include <string>

namespace zelvo::desktop {

struct ToastState {
  std::optional<std::string> text;
  std::chrono::steady_clock::time_point since{};
};

}  // namespace zelvo::desktop
