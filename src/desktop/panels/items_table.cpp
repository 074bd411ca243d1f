/*
 * Draws the items table from either the loaded items or the search hits. Each source row is turned
 * into ItemCells, which are views into that row, and a list clipper draws only the visible rows.
 * Title clicks open the item page through the Opener, and failures are logged. The two job buttons
 * record their item id in ItemsTableClicks for the caller to act on. Every row button also lowers
 * the leftmost-button edges kept in the FrameContext.
 */
#include "desktop/panels/items_table.hpp"

#include <imgui.h>

#include <algorithm>
#include <exception>
#include <string>

#include "common/core/line_writer.hpp"
#include "desktop/look/settings.hpp"
#include "desktop/widgets/clickable_items.hpp"
#include "desktop/widgets/widgets.hpp"

namespace zelvo::desktop {
namespace {

std::string_view or_empty(const std::optional<std::string>& text) {
  // The view points into the optional's string, so it is valid only while the source row lives; a
  // missing value gives an empty view.
  return text ? std::string_view(*text) : std::string_view();
}

void cell_text(std::string_view text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void open_item_page(std::string_view url, const Opener& open) {
  try {
    open_url(url, open);
  } catch (const std::exception& error) {
    // A failure is written to standard error only; drawing continues with the next cells.
    LineWriter::standard_error().line("Open failed: " + std::string(error.what()) +
                                      " (url=" + std::string(url) + ")");
  }
}

// Keeps in `left` the left edge of the leftmost row button drawn so far.
void note_row_button(std::optional<float>& left) {
  const float x = ImGui::GetItemRectMin().x;
  // Example: buttons at x 400, 520 and 380 leave 380. The value stays the minimum over every
  // button noted into the same field.
  left = left ? std::min(*left, x) : x;
}

// One row; the clicks of its two job buttons go to `clicks`.
void draw_row(const ItemCells& row, const Opener& open, ItemsTableClicks& clicks,
              FrameContext& frame) {
  // A reference, so each note lands in the frame context rather than in a copy.
  std::optional<float>& buttons_left = frame.row_buttons_left;
  ImGui::TableNextRow();
  const std::string id = std::to_string(row.id);
  // The ID scope is the item id, so same-labelled buttons in different rows get different IDs.
  ImGui::PushID(id.c_str());
  cell_text(id);

  ImGui::TableNextColumn();
  if (link_text_cut(row.title, ImGui::GetContentRegionAvail().x)) open_item_page(row.url, open);
  // Each key carries the item id so every row's entries have their own name.
  remember_item("title:" + id);

  ImGui::TableNextColumn();
  // An empty URL shows "-" and draws no Copy button, so this row notes no button edge here.
  if (row.url.empty()) {
    ImGui::TextUnformatted("-");
  } else {
    if (readable_button("Copy", ButtonSize::Small)) {
      // Copied into a std::string to get the terminated text the clipboard call needs.
      ImGui::SetClipboardText(std::string(row.url).c_str());
    }
    note_row_button(buttons_left);
    remember_item("copy:" + id);
  }

  cell_text(row.confidence);
  ImGui::TableNextColumn();
  text_cut_to_width(row.source, settings::kSourceColumnWidth);

  ImGui::TableNextColumn();
  // Only the id is recorded; a click on a later row in the same frame would overwrite it.
  if (readable_button("View Summary", ButtonSize::Small)) clicks.summary = row.id;
  note_row_button(buttons_left);
  // Only the summary button also feeds job_buttons_left; the other buttons update row_buttons_left
  // alone.
  note_row_button(frame.job_buttons_left);
  remember_item("summary:" + id);
  ImGui::TableNextColumn();
  if (readable_button("MITRE Techniques", ButtonSize::Small)) clicks.techniques = row.id;
  note_row_button(buttons_left);
  remember_item("techniques:" + id);
  cell_text(row.published);
  ImGui::PopID();
}

template <class Row>
void draw_rows(const std::vector<Row>& rows, const Opener& open, ItemsTableClicks& clicks,
               FrameContext& frame) {
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      // Cells are rebuilt for each visible row on every frame, never stored.
      draw_row(item_cells(rows[static_cast<std::size_t>(i)]), open, clicks, frame);
    }
  }
}

}  // namespace

ItemCells item_cells(const ItemRow& row) {
  return {.id = row.id,
          .title = row.title,
          .url = row.url,
          .confidence = or_empty(row.confidence),
          .source = row.source,
          .published = row.published};
}

ItemCells item_cells(const SearchHit& hit) {
  // A missing title shows "(untitled)", and a missing publish time leaves the cell empty.
  return {.id = hit.id,
          .title = hit.title ? std::string_view(*hit.title) : std::string_view("(untitled)"),
          .url = hit.item_url,
          .confidence = or_empty(hit.confidence),
          .source = hit.source,
          .published = or_empty(hit.published_at)};
}

ItemsTableClicks draw_items_table(const ConsoleApp& app, FrameContext& frame, const Opener& open) {
  ItemsTableClicks clicks;
  // The title takes what the fixed columns leave, so a long one never
  // pushes the row's buttons out of sight.
  if (!begin_striped_grid(frame, "items_table",
                          {{"ID"},
                           {"Title", 0.0f, true},
                           {"URL"},
                           {"Confidence"},
                           {"Source", settings::kSourceColumnWidth},
                           {"Summary"},
                           {"MITRE ATT&CK"},
                           {"Published (UTC)"}})) {
    // When the grid did not begin, no row is drawn, no click is reported, and EndTable is skipped.
    return clicks;
  }
  // While search results are shown, they replace the loaded rows entirely.
  if (app.items.search_active) {
    draw_rows(app.items.search_hits, open, clicks, frame);
  } else {
    draw_rows(app.items.rows, open, clicks, frame);
  }
  ImGui::EndTable();
  return clicks;
}

}  // namespace zelvo::desktop
