/*
 * In test builds, records the screen rectangle of the last ImGui item under a string key so that
 * tests can find it and click it later: remember_item stores the rectangle, find_item looks it up
 * and forget_items clears the map. In other builds all three do nothing, and find_item returns no
 * value.
 */
#include "desktop/detail/clickable_items.hpp"

#include <map>
#include <string>

namespace zelvo::desktop::detail {
namespace {

#ifdef ZELVO_TEST_BUILD
// Touched by the GUI thread only.
std::map<std::string, ItemRect, std::less<>>& items() {
  static std::map<std::string, ItemRect, std::less<>> recorded;
  return recorded;
}
#endif

}  // namespace

void remember_item([[maybe_unused]] std::string_view key) {
#ifdef ZELVO_TEST_BUILD
  // A key remembered again keeps only its latest rectangle.
  items().insert_or_assign(std::string(key),
                           ItemRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
#endif
}

std::optional<ItemRect> find_item([[maybe_unused]] std::string_view key) {
#ifdef ZELVO_TEST_BUILD
  if (const auto found = items().find(key); found != items().end()) return found->second;
#endif
  return std::nullopt;
}

void forget_items() {
#ifdef ZELVO_TEST_BUILD
  items().clear();
#endif
}

}  // namespace zelvo::desktop::detail
