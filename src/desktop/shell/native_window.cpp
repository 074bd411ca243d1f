#include "desktop/shell/native_window.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "desktop/look/fonts.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/look/theme_style.hpp"
#include "desktop/shell/detail/frame_probe.hpp"
#include "desktop/shell/frame_settle.hpp"
#include "desktop/shell/frame_update.hpp"

namespace zelvo::desktop {
namespace {

std::string g_last_glfw_error;
// Set when the window system asks for the window's contents again (after it
// was covered, for instance): the next frame is shown even if unchanged.
bool g_exposed = false;

void remember_exposure(GLFWwindow*) { g_exposed = true; }

void remember_glfw_error(int code, const char* text) {
  g_last_glfw_error = std::string(text ? text : "unknown") + " (" + std::to_string(code) + ")";
}

// Lets workers wake the loop while the window exists, and never after.
class LoopWaker {
 public:
  void wake() {
    std::lock_guard lock(mutex_);
    if (open_) glfwPostEmptyEvent();
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
};

// Ends GLFW, and the window with it, however the loop ends.
struct GlfwSession {
  GlfwSession() {
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) throw std::runtime_error("cannot start GLFW: " + g_last_glfw_error);
  }
  ~GlfwSession() { glfwTerminate(); }
  GlfwSession(const GlfwSession&) = delete;
  GlfwSession& operator=(const GlfwSession&) = delete;
};

GLFWwindow* open_window(const WindowOptions& options) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window =
      glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
  if (!window) throw std::runtime_error("cannot open the window: " + g_last_glfw_error);
  glfwSetWindowSizeLimits(window, options.min_width, options.min_height, GLFW_DONT_CARE,
                          GLFW_DONT_CARE);
  if (!options.icon.rgba.empty()) {
    GLFWimage icon{options.icon.width, options.icon.height,
                   const_cast<unsigned char*>(options.icon.rgba.data())};
    glfwSetWindowIcon(window, 1, &icon);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// The console's sizes on top of the toolkit's defaults.
ImGuiStyle base_style() {
  ImGuiStyle style;
  style.ItemSpacing = ImVec2(settings::kItemSpacingX, settings::kItemSpacingY);
  return style;
}

// Waits for the next reason to draw: at once when the last frame asked for
// one, until the time a frame asked for, or until input or a worker's wake.
void wait_for_next_frame(const FrameContext& last) {
  if (last.frame_due) {
    const auto left =
        std::chrono::duration<double>(*last.frame_due - std::chrono::steady_clock::now());
    if (left.count() > 0) glfwWaitEventsTimeout(left.count());
    glfwPollEvents();
  } else {
    glfwWaitEvents();
  }
}

// Paints the frame the toolkit has just made into the back buffer.
void paint(GLFWwindow* window, const ConsoleApp& app) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  const ImVec4 clear = panel_background(app.theme);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// The failure's message filling the window, and its "Close" button.
bool draw_failure(const std::string& message) {
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(screen);
  constexpr ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  bool close = false;
  if (ImGui::Begin("##start_up_failure", nullptr, flags)) {
    ImGui::TextUnformatted("The console could not start:");
    const float button_row = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    std::string text = message;
    ImGui::InputTextMultiline("##message", text.data(), text.size() + 1, ImVec2(-1.0f, -button_row),
                              ImGuiInputTextFlags_ReadOnly);
    close = ImGui::Button("Close");
  }
  ImGui::End();
  return close;
}

}  // namespace

void show_start_up_failure(const std::string& message, const WindowOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  GlfwSession session;
  GLFWwindow* window = open_window(options);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    throw std::runtime_error("cannot start the OpenGL 3.3 renderer");
  }
  detail::FrameProbe probe(started, FontReport{});
  FrameSettle settle;
  while (!glfwWindowShouldClose(window)) {
    if (settle.settled()) {
      glfwWaitEvents();
      settle.woken();
    } else {
      glfwPollEvents();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    if (draw_failure(message)) glfwSetWindowShouldClose(window, GLFW_TRUE);
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.06f, 0.06f, 0.06f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    settle.drawn(fingerprint(*ImGui::GetDrawData()));
    if (probe.active() && probe.after_failure_frame(settle.settled())) {
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    glfwSwapBuffers(window);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
}

void run_console_window(ConsoleApp& app, const WindowOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  GlfwSession session;
  GLFWwindow* window = open_window(options);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  const ConsoleFonts fonts = load_console_fonts(*io.Fonts);
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true) || !ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext();
    throw std::runtime_error("cannot start the OpenGL 3.3 renderer");
  }

  glfwSetWindowRefreshCallback(window, remember_exposure);
  auto waker = std::make_shared<LoopWaker>();
  FrameContext last;
  // The digest of the frame on screen: a frame that draws the same is not
  // painted and shown again (software OpenGL pays for every pixel of it).
  std::optional<std::uint64_t> on_screen;
  detail::FrameProbe probe(started, fonts.report);
  if (const auto width = probe.window_width()) glfwSetWindowSize(window, *width, options.height);
  // After every wake-up the loop draws until the picture stops changing.
  FrameSettle settle;
  // An animating frame has its next step booked: the loop waits for it
  // instead of settling flat out, since the picture changes every step.
  const auto keep_drawing = [&](const FrameContext& drawn) {
    return drawn.frame_requested || (!drawn.animating && !settle.settled()) || probe.wants_frames();
  };
  while (!glfwWindowShouldClose(window)) {
    if (keep_drawing(last)) {
      glfwPollEvents();
    } else {
      wait_for_next_frame(last);
      settle.woken();
    }

    FrameContext frame;
    frame.now = std::chrono::steady_clock::now();
    frame.utc_now = utc_now();
    frame.wake = [waker] { waker->wake(); };
    frame.fonts = &fonts;
    frame.base_style = base_style();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    probe.drive_input(io);
    ImGui::NewFrame();
    app_update(app, frame);
    ImGui::Render();
    const std::uint64_t digest = fingerprint(*ImGui::GetDrawData());
    settle.drawn(digest);
    // The probe reads the pixels of every frame, so it is always painted.
    const bool show = digest != on_screen || g_exposed || probe.active();
    if (show) {
      paint(window, app);
      on_screen = digest;
      g_exposed = false;
    }
    // The last frame before the loop would wait is what the user is left with.
    const bool idle = !keep_drawing(frame) && !frame.animating;
    if (probe.active() && probe.after_frame(idle, settle.unchanged(), app)) {
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (show) glfwSwapBuffers(window);
    last = std::move(frame);
  }

  waker->close();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
}

}  // namespace zelvo::desktop
