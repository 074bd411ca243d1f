/*
 * Runs the test probe inside the window loop. drive_input, called before each frame, plays the
 * queued UI_CLICKS steps one at a time. after_frame, called after each draw, takes the shots those
 * steps ask for, counts frames and overlay frames, and ends the loop by saving the screenshot and
 * writing the report lines to standard error. Both share the clicks_ queue and the step counters,
 * and a step is popped only by the call that finishes it. Shot steps are left alone by drive_input
 * and are taken in after_frame.
 */
#include "desktop/shell/detail/frame_probe.hpp"

#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "common/core/line_writer.hpp"
#include "common/core/setting_override.hpp"
#include "desktop/panels/central_panel.hpp"
#include "desktop/shell/detail/job_windows_report.hpp"
#include "desktop/widgets/clickable_items.hpp"

namespace zelvo::desktop::detail {
namespace {

// Frames drawn with no job running, counted over the whole run, after which the probe gives up and
// reports "never idle".
constexpr int kNeverIdle = 300;
// Counted from the first frame: a start slowed down by a busy machine does
// not eat into the time the clicks and jobs have.
constexpr auto kGiveUp = std::chrono::seconds(60);
// Frames to wait for a control to be drawn before its click is dropped.
constexpr int kTargetPatience = 30;

// Names joined by ", ", so {"A", "B"} gives "A, B"; an empty list gives "none".
std::string joined(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Splits on commas and drops empty keys, so "a,,b," gives "a" and "b"; a "type:" step therefore
// cannot type a comma.
std::deque<std::string> split_keys(const char* text) {
  std::deque<std::string> keys;
  std::string key;
  for (const char* c = text; *c; ++c) {
    if (*c == ',') {
      if (!key.empty()) keys.push_back(key);
      key.clear();
    } else {
      key += *c;
    }
  }
  if (!key.empty()) keys.push_back(key);
  return keys;
}

// The casts truncate toward zero, so a corner at 10.7 is written as 10.
std::string rect_text(const ItemRect& at) {
  return std::to_string(static_cast<int>(at.min.x)) + "," +
         std::to_string(static_cast<int>(at.min.y)) + "," +
         std::to_string(static_cast<int>(at.max.x)) + "," +
         std::to_string(static_cast<int>(at.max.y));
}

// An override set to an empty value counts as unset.
std::optional<std::string> variable(std::string_view name) {
  if (auto value = setting_override(name); value && !value->empty()) return value;
  return std::nullopt;
}

// Reads the VmRSS line of /proc/self/status: "VmRSS:   61234 kB" gives "61234". When the file or
// the line is missing, as on systems without /proc, it gives "?".
std::string resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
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
  // The viewport's size is the frame's size; width and height are written back even when the PNG
  // cannot be saved.
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
  // Rows are packed without padding, so each row is width*3 bytes as the buffer and the PNG stride
  // assume; with the default alignment of 4, widths whose row length is not a multiple of 4 would
  // be padded.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL hands the bottom row over first; flipping on write puts the top row first in the file.
  stbi_flip_vertically_on_write(1);
  return stbi_write_png(path.c_str(), width, height, 3, pixels.data(), width * 3) != 0;
}

// A job counts as running while any of these receivers or either busy overlay is set.
bool jobs_running(const ConsoleApp& app) {
  return app.ingest.rx || app.enrich.rx || app.ingest.overlay || app.enrich.overlay ||
         app.stats.rx || app.weekly.rx || app.summary.rx || app.techniques.rx || app.update.rx;
}

std::string state_line(const ConsoleApp& app, int ingest_frames, int enrich_frames) {
  std::size_t enriched = 0;
  // A row counts as enriched when enriched_at holds a value.
  for (const auto& row : app.iocs.rows) enriched += row.enriched_at ? 1 : 0;
  std::string status = "none";
  if (app.status) {
    status = app.status->text + (app.status->succeeded ? " (success)" : " (failure)");
  }
  std::string shown;
  // Any open popup at all is reported as "menu".
  for (const auto& [open, name] :
       {std::pair{app.about.open, "about"}, std::pair{app.weekly.open, "weekly"},
        std::pair{app.status_details.has_value(), "status details"},
        std::pair{ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId), "menu"}}) {
    if (open) shown += std::string(shown.empty() ? "" : ", ") + name;
  }
  return "[desktop] state: " + count_line(app) + "; IOC rows " +
         std::to_string(app.iocs.rows.size()) + ", enriched " + std::to_string(enriched) +
         "; status: " + status + "; overlay frames: ingest " + std::to_string(ingest_frames) +
         ", enrich " + std::to_string(enrich_frames) +
         "; open: " + (shown.empty() ? "none" : shown) + (app.read_only ? "; read-only" : "");
}

// Where each recorded control and window was drawn last, in screen points:
// "[desktop] controls: <key> <x0>,<y0>,<x1>,<y1>; ...".
std::string controls_line() {
  std::string line = "[desktop] controls:";
  const char* separator = " ";
  for (const auto& [key, at] : remembered_items()) {
    line += separator + key + " " + rect_text(at);
    separator = "; ";
  }
  return line;
}

}  // namespace

FrameProbe::FrameProbe(std::chrono::steady_clock::time_point started, const FontReport& fonts)
    : target_(variable("UI_SCREENSHOT")),
      busy_target_(variable("UI_BUSY_SCREENSHOT")),
      started_(started),
      fonts_("fonts: " + joined(fonts.found) + "; missing: " + joined(fonts.missing)) {
  // Clicks are read only when UI_SCREENSHOT is set too; without it the probe stays inactive and
  // the queue stays empty.
  if (const auto clicks = variable("UI_CLICKS"); clicks && target_) {
    clicks_ = split_keys(clicks->c_str());
  }
}

// None without a screenshot target, or when std::stoi throws on a value that does not start with a
// number or is out of range; "800px" gives 800.
std::optional<int> FrameProbe::window_width() const {
  const auto width = variable("UI_WINDOW_WIDTH");
  if (!width || !target_) return std::nullopt;
  try {
    return std::stoi(*width);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// Strips a leading "hover:" or "hold:"; any other key is returned as it is.
std::string_view without_prefix(std::string_view key) {
  for (const std::string_view prefix : {"hover:", "hold:"}) {
    if (key.starts_with(prefix)) return key.substr(prefix.size());
  }
  return key;
}

}  // namespace

void FrameProbe::drive_input(ImGuiIO& io) {
  // The backend takes the pointer and button away each frame; a hover or a
  // hold keeps them.
  if (hover_at_) io.MousePos = *hover_at_;
  if (holding_) io.MouseDown[0] = true;
  // Cleared at the start of the frame that follows a shot, so wants_frames keeps the loop turning
  // for exactly that one extra frame.
  frame_after_shot_ = false;
  if (clicks_.empty()) return;
  const std::string_view step = clicks_.front();
  // "type:<text>" types the text into the field that has the keyboard.
  if (step.starts_with("type:")) {
    // The text after the five characters of "type:" is typed in a single frame, and the step ends
    // there.
    io.AddInputCharactersUTF8(std::string(step.substr(5)).c_str());
    clicks_.pop_front();
    return;
  }
  if (step.starts_with("shot:")) return;  // taken after a settled frame
  if (step == "key:escape") {
    // Pressed for one frame, released in the next.
    io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = key_step_ == 0;
    if (++key_step_ == 2) {
      key_step_ = 0;
      clicks_.pop_front();
    }
    return;
  }
  if (step == "release") {
    // Off the control first, so that letting go clicks nothing.
    io.MousePos = ImVec2(1.0f, io.DisplaySize.y - 1.0f);
    hover_at_ = io.MousePos;
    // In the first frame (click_step_ 0) the button stays down at the new spot, and in the second
    // it is let go there; hover_at_ then keeps the pointer off the control.
    holding_ = click_step_ == 0;
    io.MouseDown[0] = holding_;
    if (++click_step_ == 2) {
      click_step_ = 0;
      clicks_.pop_front();
    }
    return;
  }
  const std::string_view key = without_prefix(step);
  const auto target = find_item(key);
  if (!target) {
    // A control not yet drawn is looked for again each frame; on the 31st miss the step is logged
    // and dropped.
    if (++waited_for_target_ > kTargetPatience) {
      LineWriter::standard_error().line("[desktop] no control to click: " + clicks_.front());
      clicks_.pop_front();
      waited_for_target_ = 0;
    }
    return;
  }
  // Recorded for every step that found its control, plain clicks included, so take_shot can report
  // where it lies.
  pointed_key_ = std::string(key);
  // "hover:<key>" only leaves the pointer over the control.
  if (step.starts_with("hover:")) {
    hover_at_ = target->centre();
    io.MousePos = *hover_at_;
    waited_for_target_ = 0;
    clicks_.pop_front();
    return;
  }
  // "hold:<key>": point at the control, then press and keep the button down.
  if (step.starts_with("hold:")) {
    hover_at_ = target->centre();
    io.MousePos = *hover_at_;
    // click_step_ 0 only points and 1 presses; holding_ stays true after the step is popped, so
    // later frames keep the button down until a "release".
    holding_ = click_step_ == 1;
    io.MouseDown[0] = holding_;
    if (++click_step_ == 2) {
      click_step_ = 0;
      waited_for_target_ = 0;
      clicks_.pop_front();
    }
    return;
  }
  // Three frames per click: point at the control, press, release.
  hover_at_.reset();
  io.MousePos = target->centre();
  io.MouseDown[0] = click_step_ == 1;
  if (++click_step_ == 3) {
    click_step_ = 0;
    waited_for_target_ = 0;
    clicks_.pop_front();
  }
}

void FrameProbe::take_shot(std::string_view name) {
  // Beside the screenshot: with a target of "out/main.png" and the name "menu", the shot is
  // "out/menu.png".
  const auto path = std::filesystem::path(*target_).parent_path() / (std::string(name) + ".png");
  int width = 0, height = 0;
  std::string line = "[desktop] shot " + std::string(name) + ":";
  if (!save_frame(path.string(), width, height)) line += " not saved";
  // The place is reported only while the last pointed control can still be found.
  if (const auto at = find_item(pointed_key_)) line += " " + pointed_key_ + " at " + rect_text(*at);
  LineWriter::standard_error().line(line);
}

// target_ must be set, as active() tells; false is returned for every frame until the loop is
// idle.
bool FrameProbe::after_failure_frame(bool idle) {
  if (!idle) return false;
  int width = 0, height = 0;
  const bool saved = save_frame(*target_, width, height);
  LineWriter::standard_error().line(std::string("[desktop] start-up failure shown") +
                                    (saved ? "" : "; screenshot not saved"));
  return true;
}

bool FrameProbe::after_frame(bool idle, bool settled, const ConsoleApp& app) {
  ++frames_;
  // A picture that keeps moving (a spinner) is taken after a while anyway.
  if (!clicks_.empty() && clicks_.front().starts_with("shot:") &&
      (settled || ++shot_waited_ > kTargetPatience)) {
    take_shot(std::string_view(clicks_.front()).substr(5));
    clicks_.pop_front();
    shot_waited_ = 0;
    frame_after_shot_ = true;
  }
  // Set on the first call, measured from started_; started_ + first_frame_ is therefore the time
  // of the first frame, which the one-minute limit counts from.
  if (!first_frame_) {
    first_frame_ = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
  }
  ingest_overlay_frames_ += app.ingest.overlay ? 1 : 0;
  enrich_overlay_frames_ += app.enrich.overlay ? 1 : 0;
  // A window is hidden in the frame it first appears (the toolkit sizes it
  // then), so the picture waits for the overlay's third frame.
  if (busy_target_ && std::max(ingest_overlay_frames_, enrich_overlay_frames_) == 3) {
    int width = 0, height = 0;
    if (!save_frame(*busy_target_, width, height)) {
      LineWriter::standard_error().line("[desktop] busy screenshot not saved");
    }
    busy_target_.reset();
  }
  // Never reset, so quiet frames from before and after a job add up.
  if (!jobs_running(app)) ++quiet_frames_;
  const bool given_up = quiet_frames_ >= kNeverIdle ||
                        std::chrono::steady_clock::now() - (started_ + *first_frame_) > kGiveUp;
  // The loop goes on while it is neither idle nor given up; an idle end is reported as "idle after
  // N frames", and giving up without being idle as "never idle".
  if (!idle && !given_up) return false;
  int width = 0, height = 0;
  const bool saved = save_frame(*target_, width, height);
  const std::string state =
      idle ? "idle after " + std::to_string(frames_) + " frames" : "never idle";
  LineWriter::standard_error().line(
      "[desktop] " + state + "; first frame after " + std::to_string(first_frame_->count()) +
      " ms; resident " + resident_kib() + " KiB; window " + std::to_string(width) + "x" +
      std::to_string(height) + "; " + fonts_ + (saved ? "" : "; screenshot not saved"));
  LineWriter::standard_error().line(
      state_line(app, ingest_overlay_frames_, enrich_overlay_frames_));
  // This line is written only when a job window is open.
  if (const auto windows = job_windows_line(app); !windows.empty()) {
    LineWriter::standard_error().line(windows);
  }
  LineWriter::standard_error().line(controls_line());
  return true;
}

}  // namespace zelvo::desktop::detail
