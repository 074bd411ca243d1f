/*
 * Keeps the screen rectangle of each named control in one map, holding only the latest rectangle
 * per key, and lets callers look rectangles up, list them or clear them. Recording happens only
 * while a setting override is installed; otherwise the remember calls do nothing.
 */
#include "desktop/widgets/clickable_items.hpp"

#include "common/core/setting_override.hpp"

namespace zelvo::desktop {
namespace {

// Touched by the GUI thread only.
std::map<std::string, ItemRect, std::less<>>& items() {
  // The map lives for the whole program; std::less<> lets find take a string_view without building
  // a string.
  static std::map<std::string, ItemRect, std::less<>> recorded;
  return recorded;
}

}  // namespace

void remember_rect(std::string_view key, ImVec2 min, ImVec2 max) {
  if (!setting_override_installed()) return;
  // insert_or_assign replaces the rectangle of a key drawn again, so only the latest frame's
  // position is kept.
  items().insert_or_assign(std::string(key), ItemRect{min, max});
}

void remember_item(std::string_view key) {
  remember_rect(key, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

void remember_window(std::string_view key) {
  const ImVec2 at = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  remember_rect(key, at, ImVec2(at.x + size.x, at.y + size.y));
}

const std::map<std::string, ItemRect, std::less<>>& remembered_items() { return items(); }

std::optional<ItemRect> find_item(std::string_view key) {
  if (const auto found = items().find(key); found != items().end()) return found->second;
  return std::nullopt;
}

void forget_items() { items().clear(); }

}  // namespace zelvo::desktop
