#pragma once
// The About window.

namespace zelvo::desktop {

struct AboutState {
  bool open = false;
};

}  // namespace zelvo::desktop
