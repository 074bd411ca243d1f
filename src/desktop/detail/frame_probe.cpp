/*
 * Implements the test probe. The constructor folds the font report into one text and, in test
 * builds, takes the screenshot path from ZELVO_UI_SCREENSHOT. after_frame counts frames and notes
 * the time to the first one. Once the loop is idle or has drawn 300 frames, it reads the
 * viewport's pixels into a PNG and writes the figures line. after_frame reads the path without
 * checking it, so it is called only while active() is true.
 */
#include "desktop/detail/frame_probe.hpp"

#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "common/core/line_writer.hpp"

namespace zelvo::desktop::detail {
namespace {

constexpr int kNeverIdle = 300;

std::string joined(const std::vector<std::string>& names) {
  // An empty list reads "none"; otherwise the names are joined with ", ".
  if (names.empty()) return "none";
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

std::string resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // A line such as "VmRSS:\t  61234 kB" yields "61234"; a missing line or an unreadable file
    // gives "?".
    if (line.starts_with("VmRSS:")) {
      const auto digits = line.find_first_of("0123456789");
      return digits == std::string::npos ? "?"
                                         : line.substr(digits, line.find(' ', digits) - digits);
    }
  }
  return "?";
}

// The framebuffer's pixels, top row first, saved as an RGB PNG.
bool save_frame(const std::string& path, int& width, int& height) {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  // Rows are packed without padding to match the width*3 stride given to the PNG writer; OpenGL
  // returns the bottom row first, so the write flips the image.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3) != 0;
}

}  // namespace

FrameProbe::FrameProbe(std::chrono::steady_clock::time_point started, const FontReport& fonts)
    : started_(started),
      fonts_("fonts: " + joined(fonts.found) + "; missing: " + joined(fonts.missing)) {
#ifdef ZELVO_TEST_BUILD
  if (const char* target = std::getenv("ZELVO_UI_SCREENSHOT"); target && *target) {
    target_ = target;
  }
#endif
}

bool FrameProbe::after_frame(bool idle) {
  ++frames_;
  if (!first_frame_) {
    first_frame_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
  }
  // With the cap at 300, a loop that stays busy stops at its 300th frame and is reported as "never
  // idle".
  if (!idle && frames_ < kNeverIdle) return false;
  int width = 0, height = 0;
  const bool saved = save_frame(*target_, width, height);
  const std::string state =
      idle ? "idle after " + std::to_string(frames_) + " frames" : "never idle";
  LineWriter::standard_error().line(
      "[desktop] " + state + "; first frame after " + std::to_string(first_frame_->count()) +
      " ms; resident " + resident_kib() + " KiB; window " + std::to_string(width) + "x" +
      std::to_string(height) + "; " + fonts_ + (saved ? "" : "; screenshot not saved"));
  return true;
}

}  // namespace zelvo::desktop::detail
