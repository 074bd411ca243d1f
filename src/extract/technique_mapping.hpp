#pragma once
// ATT&CK technique mapping of one stored item: the phrases of the attack map
// are looked for in a window of the item's sentences, and the techniques they
// point to are added to item_techniques.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/database.hpp"
#include "extract/attack_rules.hpp"

namespace zelvo::extract {

// How many sentences are left out at the start and at the end of a text. A
// text of no more than head + tail sentences keeps all of them.
struct SentenceWindow {
  std::size_t head = 0;
  std::size_t tail = 0;
};

struct TechniqueHit {
  std::string technique_id;
  std::string technique_name;
  bool operator==(const TechniqueHit&) const = default;
};

// The text phrases are matched against: words beginning with "http://",
// "https://" or "www." (any case) and "[[...]]" spans removed, white space
// collapsed, split into sentences after '.', '!' and '?', the window's
// sentences joined with blanks.
std::string technique_window_text(std::string_view content, SentenceWindow window);

// The techniques whose rules have a phrase in `window_text`, in rule order,
// each technique id once (the first rule that hits names it). Phrase and text
// are compared lower-cased with '-' and '_' read as blanks, as plain
// substrings; an empty phrase hits any text.
std::vector<TechniqueHit> match_techniques(const std::vector<TechRule>& rules,
                                           std::string_view window_text);

// The attack map `file_name` as found: the file itself when it exists
// (relative to the working folder), else "config/<file_name>" beside the
// running program when that exists, else `file_name` unchanged.
std::string locate_attack_map(const std::string& file_name);

// Loads the attack map (located as above; its errors are thrown before the
// item is read), matches it against the window of the item's content and adds
// the hits to item_techniques. Returns the number of rows added; NULL content
// or no hit gives 0. An unknown id throws db::NoRowError "no item with id
// <id>". A failed write is rolled back and thrown as "failed to upsert
// item_techniques".
std::uint64_t map_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                  const std::string& attack_map_name);

// The same with rules already loaded, for callers that map many items (the
// attack map takes longer to read than an item to match).
std::uint64_t map_item_techniques(db::Connection& conn, std::int64_t item_id, SentenceWindow window,
                                  const std::vector<TechRule>& rules);

}  // namespace zelvo::extract
