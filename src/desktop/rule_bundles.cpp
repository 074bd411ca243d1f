// The bundle writers are not built yet: both report that, and the toolbar's
// export shows it on the status line.
#include "desktop/rule_bundles.hpp"

#include <stdexcept>

namespace zelvo::desktop {

std::filesystem::path export_yara_bundle(db::Connection&, const std::filesystem::path&) {
  throw std::runtime_error("the YARA bundle export is not available yet");
}

std::filesystem::path export_snort_bundle(db::Connection&, const std::filesystem::path&) {
  throw std::runtime_error("the SNORT bundle export is not available yet");
}

}  // namespace zelvo::desktop
