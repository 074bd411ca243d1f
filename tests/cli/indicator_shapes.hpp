#pragma once
// Indicator shapes as analysts publish them, each with what an analyst
// expects to be stored, and the roads that read it: the page roads (a
// fragment of an article page) and the list roads (one value, typed by its
// shape or by the type written beside it).
//
// An expected finding is "<type> <value>" for an indicator ("url https://…",
// "ip 45.77.12.9"), "cve <id>" and "family <name>" for tags, and
// "rule <kind> <name> <lines>" for a detection rule with its line count.
//
// A row whose expected reading the code does not give yet names the fault in
// `known_faults`, with the roads it shows on: the test reports it as a known
// fault instead of a failure, and says so when the row reads right, so the
// mark can go.

#include <optional>
#include <string>
#include <vector>

namespace zelvo::test {

enum Road : unsigned {
  kIngest = 1u << 0,      // ingest: a feed entry and its page
  kSingleFeed = 1u << 1,  // ingest-single-feed: the same
  kSinglePage = 1u << 2,  // ingest-single: the page (its rules only)
  kIocAdd = 1u << 3,      // ioc-add VALUE [TYPE]
  kIocImport = 1u << 4,   // ioc-import FILE: "VALUE" or "VALUE, TYPE" lines
  kBulkImport = 1u << 5,  // bulk-import-iocs FILE: a plain list or "type,value" rows
  kStix = 1u << 6,        // ingest-stix: an indicator pattern of the type
};

inline constexpr unsigned kFeedRoads = kIngest | kSingleFeed;
inline constexpr unsigned kPageRoads = kFeedRoads | kSinglePage;
inline constexpr unsigned kHandRoads = kIocAdd | kIocImport;
inline constexpr unsigned kListRoads = kHandRoads | kBulkImport;
inline constexpr unsigned kTypedRoads = kListRoads | kStix;
inline constexpr unsigned kEveryRoad = ~0u;

// A fault the code still has, on the roads named (kEveryRoad: every road of the row).
struct KnownFault {
  unsigned roads = kEveryRoad;
  std::string what;
};

struct Shape {
  std::string name;
  unsigned roads = 0;
  // Page roads: an HTML fragment of the article. List roads: the value.
  std::string input;
  std::vector<std::string> expected;
  // List roads: the type written beside the value ("" when it is typed by
  // its shape; a typed row is also a STIX pattern of that type).
  std::string type{};
  // bulk-import-iocs where it stores a form of its own (lower-case digests,
  // domains and e-mail addresses).
  std::optional<std::vector<std::string>> bulk_expected{};
  std::vector<KnownFault> known_faults{};
};

// The rows of the page roads and of the list roads.
std::vector<Shape> page_shapes();
std::vector<Shape> list_shapes();

}  // namespace zelvo::test
