#pragma once
// Where the console's named controls were drawn in the last
// frame, so that tests and the window's probe can click them as a user
// would, through the toolkit's own input. Controls are named by fixed keys
// ("ingest", "search", "limit:250"). Only while a setting override is
// installed (test targets; see common/core/setting_override.hpp) is anything
// recorded: otherwise nothing is found.

#include <imgui.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelvo::desktop {

struct ItemRect {
  ImVec2 min;
  ImVec2 max;
  ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Records the last item drawn under `key`.
void remember_item(std::string_view key);
// Records the current window's whole rectangle under `key`.
void remember_window(std::string_view key);
// Records a drawn area that is no single item (the status line's room).
void remember_rect(std::string_view key, ImVec2 min, ImVec2 max);

// Where `key` was drawn last, if it was.
std::optional<ItemRect> find_item(std::string_view key);

// Every recorded item, by key.
const std::map<std::string, ItemRect, std::less<>>& remembered_items();

// Forgets every recorded item (a new toolkit context starts afresh).
void forget_items();

}  // namespace zelvo::desktop
