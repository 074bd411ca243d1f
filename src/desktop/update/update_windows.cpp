/*
 * Draws the update check's three result dialogs, each while its own flag in app.update is set, and
 * handles "Yes". Each dialog is centred every frame by begin_dialog and closes when its button
 * clears that flag. accept_update clears the "Update Available" flag and opens the address only
 * when update_download_address accepts it. A failure of the opener goes to standard error and is
 * not shown in any window.
 */
#include "desktop/update/update_windows.hpp"

#include <imgui.h>

#include <exception>
#include <string>

#include "common/core/line_writer.hpp"
#include "desktop/update/update_check.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

// Position and size are fixed by the code and the content, and NoSavedSettings keeps the windows
// out of the toolkit's saved layout.
constexpr ImGuiWindowFlags kDialogFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;

// Built once as a std::string so it can be joined with '+' in the dialog texts.
const std::string kOwnVersion(kConsoleVersion);

// Opens the window `title` at the centre of the screen; false when there is
// nothing to draw (End() is still due). The toolkit hides a window in the
// frame it appears, while it measures it, so that frame asks for the next.
bool begin_dialog(FrameContext& frame, const char* title) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  // ImGuiCond_Always with pivot (0.5, 0.5) sets the window's centre to the screen's centre on
  // every frame, not only the first.
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  const bool open = ImGui::Begin(title, nullptr, kDialogFlags);
  if (ImGui::IsWindowAppearing()) frame.request_frame();
  return open;
}

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

bool dialog_button(const char* label, const char* key) {
  const bool clicked = readable_button(label);
  remember_item(key);
  return clicked;
}

void text(const std::string& line) { ImGui::TextUnformatted(line.c_str()); }

void draw_update_available(ConsoleApp& app, FrameContext& frame, const Opener& open) {
  if (begin_dialog(frame, "Update Available")) {
    // A missing version prints as empty text instead of failing.
    const std::string offered = app.update.version.value_or("");
    text("Update available: " + kOwnVersion + " \u2192 " + offered);
    // This is the same check accept_update makes, so the line shown is exactly what "Yes" would
    // open.
    const auto address = update_download_address(app.update.download_url.value_or(""));
    if (address) {
      text("Download: " + *address);
    } else {
      text("No https download address was offered: nothing will be opened.");
    }
    space(6.0f);
    text("The update package will open in your browser.");
    text("Please download it and run the installer manually.");
    space(6.0f);
    text("Would you like to download it now?");
    space(10.0f);
    if (dialog_button("Yes", "update:yes")) accept_update(app, open);
    ImGui::SameLine();
    if (dialog_button("No", "update:no")) app.update.available_open = false;
  }
  // End is called whether Begin returned true or false, as the toolkit requires of every Begin.
  ImGui::End();
}

void draw_no_updates(ConsoleApp& app, FrameContext& frame) {
  if (begin_dialog(frame, "No Updates")) {
    text("You are up to date (" + kOwnVersion + ")");
    space(10.0f);
    if (dialog_button("OK", "update:ok")) app.update.no_updates_open = false;
  }
  ImGui::End();
}

void draw_update_failed(ConsoleApp& app, FrameContext& frame) {
  if (begin_dialog(frame, "Update Check Failed")) {
    text(app.update.message.value_or(""));
    space(10.0f);
    if (dialog_button("OK", "update:ok")) app.update.failed_open = false;
  }
  ImGui::End();
}

}  // namespace

void accept_update(ConsoleApp& app, const Opener& open) {
  app.update.available_open = false;
  const auto address = update_download_address(app.update.download_url.value_or(""));
  // A missing or non-https address opens nothing, but the dialog has already been closed above.
  if (!address) return;
  try {
    open_url(*address, open);
  } catch (const std::exception& error) {
    LineWriter::standard_error().line(std::string("[desktop] cannot open the download: ") +
                                      error.what());
  }
}

void draw_update_windows(ConsoleApp& app, FrameContext& frame, const Opener& open) {
  // The flags are tested one by one; open_only normally leaves only one of them set.
  if (app.update.available_open) draw_update_available(app, frame, open);
  if (app.update.no_updates_open) draw_no_updates(app, frame);
  if (app.update.failed_open) draw_update_failed(app, frame);
}

}  // namespace zelvo::desktop
