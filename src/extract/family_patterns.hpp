#pragma once
// Malware-family name lists and their match patterns.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/regex/regex.hpp"

namespace zelvo::extract {

// One family of a list: the name as stored, and a case-insensitive pattern
// matching the whole name between word boundaries.
struct FamilyPattern {
  std::string name;
  Regex pattern;
};

std::vector<FamilyPattern> compile_family_patterns(std::span<const std::string_view> names);

// The family names looked for when an item is tagged.
inline constexpr std::array<std::string_view, 36> TAGGING_FAMILY_NAMES = {
    "Emotet",  "QakBot",         "IcedID",         "TrickBot",        "AsyncRAT",
    "Remcos",  "AgentTesla",     "FormBook",       "Vidar",           "Lumma",
    "RedLine", "SmokeLoader",    "Cobalt Strike",  "Raspberry Robin", "BlackCat",
    "LockBit", "Cl0p",           "Raccoon",        "Gootloader",      "Infostealer",
    "Ryuk",    "Conti",          "Hive",           "Mirai",           "XWorm",
    "DCRat",   "SnakeKeylogger", "PhantomStealer", "DonutLoader",     "Rhadamanthys",
    "Amadey",  "Gafgyt",         "AlphV",          "njRAT",           "RagnarLocker",
    "Amaranth"};

// The family names looked for by the backfill of stored items.
inline constexpr std::array<std::string_view, 26> BACKFILL_FAMILY_NAMES = {
    "Emotet",        "QakBot",      "IcedID",        "TrickBot",        "AsyncRAT",
    "Remcos",        "AgentTesla",  "FormBook",      "Vidar",           "Lumma",
    "RedLine",       "SmokeLoader", "Cobalt Strike", "Raspberry Robin", "BlackCat",
    "LockBit",       "Cl0p",        "Raccoon",       "Gootloader",      "Ryuk",
    "Conti",         "Hive",        "Mirai",         "Quasar",          "Xworm",
    "Snakekeylogger"};

}  // namespace zelvo::extract
