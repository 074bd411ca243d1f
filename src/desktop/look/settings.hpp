#pragma once
// The desktop console's fixed settings: its name, window sizes, fonts and the
// About texts, in one place.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo::desktop::settings {

inline constexpr const char* kApplicationName = "Zelvo CTI";

// Window sizes in logical points (pixels at scale 1).
inline constexpr int kInitialWidth = 1460;
inline constexpr int kInitialHeight = 670;
inline constexpr int kMinimumWidth = 1100;
inline constexpr int kMinimumHeight = 650;

// Spacing between items and the text sizes, in points.
inline constexpr float kItemSpacingX = 6.0f;
inline constexpr float kItemSpacingY = 8.0f;
inline constexpr float kBodySize = 12.0f;
inline constexpr float kHeadingSize = 18.0f;
// Noto CJK's tall metrics draw its glyphs small beside DejaVu's at one size.
inline constexpr float kCjkScale = 1.2f;

// Font files as Debian installs them (fonts-dejavu-core, fonts-symbola,
// fonts-noto-cjk). A missing file is skipped; without DejaVu Sans the
// toolkit's built-in font stands in.
inline constexpr const char* kSansFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSansBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr const char* kMonoFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* kSymbolFont =
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";
inline constexpr const char* kCjkFont = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
// Noto Sans CJK SC is face 2 of the collection.
inline constexpr int kCjkFace = 2;
// The name the CJK face is registered under.
inline constexpr const char* kCjkFontKey = "noto_sans_sc";

// The About window.
inline constexpr const char* kAboutHeading = "Zelvo Cyber Threat Intelligence";
inline constexpr const char* kAboutContact = "security@zelvo.example";
inline constexpr const char* kAboutLine = "Collects, enriches and publishes threat intelligence.";

// The page cache of the console's own connection, in KiB: large enough to
// keep the article texts of some ten thousand items in memory, so a repeated
// search reads no page from disk.
inline constexpr int kPageCacheKib = 65536;

// The VirusTotal web interface, in front of the report paths of the IOC
// table's links.
inline constexpr std::string_view kVirusTotalWeb = "https://www.virustotal.com";

// The search field of the items view, in points.
inline constexpr float kSearchFieldWidth = 260.0f;
inline constexpr float kSearchFieldHeight = 24.0f;
// The widest the Source column of the items table gets, in points.
inline constexpr float kSourceColumnWidth = 220.0f;

// The maker's update endpoint, asked by "Check for updates". Always https;
// `update_check_address()` is what the check reads.
inline constexpr std::string_view kUpdateAddress =
    "https://updates.zelvo.example/releases/latest.json";
static_assert(kUpdateAddress.starts_with("https://"), "the update address must be https");
// An update check gives up after this long, and reads at most this much.
inline constexpr std::chrono::seconds kUpdateTimeout{30};
inline constexpr std::size_t kUpdateMaxBodyBytes = 1024 * 1024;

// The update address in force: kUpdateAddress, or a setting override named
// UPDATE_ADDRESS (see common/core/setting_override.hpp), so tests can ask a
// local server.
std::string update_check_address();

// The header of the top panel.
inline constexpr const char* kHeader = "Zelvo Cyber Threat Intelligence (UTC)";

}  // namespace zelvo::desktop::settings
