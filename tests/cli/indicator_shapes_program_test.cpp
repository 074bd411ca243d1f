// The indicator shapes table (indicator_shapes.hpp) through every road that
// reads indicators, rules and tags: ingest, ingest-single-feed and
// ingest-single over pages of the local server, ioc-add and ioc-import,
// bulk-import-iocs and ingest-stix. The feed roads run the built program once
// over the whole table and compare what it stored for each row's page;
// ingest-single and the list roads read every row through their library
// entry, one item per row, and compare that, and the program, run once over
// all rows (ioc-add on every tenth row), must store what those stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/skip_reporter.hpp"
#include "common/db/database.hpp"
#include "common/db/schema.hpp"
#include "common/http/http_client.hpp"
#include "common/time/time_text.hpp"
#include "extract/ioc_lines.hpp"
#include "extract/ioc_store.hpp"
#include "indicator_shapes.hpp"
#include "ingest/ioc_file/ioc_file_import.hpp"
#include "ingest/single_page/single_page.hpp"
#include "ingest/stix_import/stix_import.hpp"
#include "local_feeds.hpp"
#include "support/db_queries.hpp"
#include "support/http_server.hpp"
#include "support/sandbox.hpp"
#include "support/temp_folder.hpp"

namespace zelvo {
namespace {

using test::Road;
using test::Shape;
using Findings = std::vector<std::string>;

constexpr const char* kNow = "2024-05-01T10:00:00+00:00";

std::string road_name(Road road) {
  switch (road) {
    case test::kIngest:
      return "ingest";
    case test::kSingleFeed:
      return "ingest-single-feed";
    case test::kSinglePage:
      return "ingest-single";
    case test::kIocAdd:
      return "ioc-add";
    case test::kIocImport:
      return "ioc-import";
    case test::kBulkImport:
      return "bulk-import-iocs";
    case test::kStix:
      return "ingest-stix";
  }
  return "?";
}

std::string joined(const Findings& findings) {
  std::string out;
  for (const auto& finding : findings) out += "\n      " + finding;
  return out.empty() ? " (none)" : out;
}

Findings sorted(Findings findings) {
  std::sort(findings.begin(), findings.end());
  return findings;
}

// Compares a row's findings on one road with what it expects: a difference
// fails, unless the row names a known fault for the road, which is noted
// instead (and noted again once it no longer shows).
void check_row(const Shape& row, Road road, Findings found, const Findings& expected) {
  found = sorted(std::move(found));
  const Findings wanted = sorted(expected);
  const auto fault =
      std::find_if(row.known_faults.begin(), row.known_faults.end(),
                   [road](const test::KnownFault& known) { return (known.roads & road) != 0; });
  const bool known = fault != row.known_faults.end();
  const std::string where = road_name(road) + " | " + row.name;
  if (found == wanted) {
    if (known) {
      std::cout << "[  FIXED   ] " << where << ": reads right now; drop its known fault \""
                << fault->what << "\"\n";
    }
    return;
  }
  const std::string detail = "\n    expected:" + joined(wanted) + "\n    stored:" + joined(found);
  if (known) {
    std::cout << "[  KNOWN   ] " << where << ": " << fault->what << detail << "\n";
  } else {
    ADD_FAILURE() << where << detail;
  }
}

bool on_road(const Shape& row, Road road) { return (row.roads & road) != 0; }

// The findings stored per item address: "<type> <value>" indicators, "cve",
// "family" and "rule <kind> <name> <lines>".
std::map<std::string, Findings> stored_by_item(db::Connection& conn) {
  const auto rows = testing::query_texts(
      conn,
      "SELECT i.item_url || char(9) || o.type || ' ' || o.value FROM iocs o "
      "JOIN items i ON i.id = o.item_id "
      "UNION ALL SELECT i.item_url || char(9) || 'cve ' || c.cve FROM item_cves c "
      "JOIN items i ON i.id = c.item_id "
      "UNION ALL SELECT i.item_url || char(9) || 'family ' || m.family FROM item_malware m "
      "JOIN items i ON i.id = m.item_id "
      "UNION ALL SELECT i.item_url || char(9) || 'rule ' || a.kind || ' ' || "
      "IFNULL(a.name, '') || ' ' || "
      "(length(a.content) - length(replace(a.content, char(10), '')) + 1) FROM artifacts a "
      "JOIN items i ON i.id = a.item_id");
  std::map<std::string, Findings> out;
  for (const auto& row : rows) {
    const auto tab = row.find('\t');
    out[row.substr(0, tab)].push_back(row.substr(tab + 1));
  }
  return out;
}

std::map<std::string, Findings> stored_by_item(const std::filesystem::path& database) {
  auto conn = db::Connection::open(database);
  return stored_by_item(conn);
}

Findings only_rules(const Findings& findings) {
  Findings rules;
  std::copy_if(findings.begin(), findings.end(), std::back_inserter(rules),
               [](const std::string& finding) { return finding.starts_with("rule "); });
  return rules;
}

// The page rows served by a local server as the entries of one feed.
class ShapePages {
 public:
  ShapePages() {
    std::string items;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const std::string path = "/shape/" + std::to_string(i);
      server_.answer(path, {.body = page_html(i), .content_type = "text/html; charset=utf-8"});
      items += test::recent_rss_item("Shape " + std::to_string(i), server_.url(path));
    }
    server_.answer("/feed.xml", {.body = test::rss_document("Indicator shapes", items),
                                 .content_type = "application/rss+xml"});
  }

  const std::vector<Shape>& rows() const { return rows_; }
  std::string feed_url() const { return server_.url("/feed.xml"); }
  std::string page_url(std::size_t i) const { return server_.url("/shape/" + std::to_string(i)); }

  // Checks every row of `road` against the findings stored under its page.
  void check(Road road, const std::map<std::string, Findings>& stored) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const Shape& row = rows_[i];
      if (!on_road(row, road)) continue;
      const auto at = stored.find(page_url(i));
      Findings found = at == stored.end() ? Findings{} : at->second;
      if (road == test::kSinglePage) {
        check_row(row, road, found, only_rules(row.expected));
      } else {
        check_row(row, road, found, row.expected);
      }
    }
  }

 private:
  // An article of 70 words, then the row's fragment.
  std::string page_html(std::size_t i) const {
    std::string words;
    for (int w = 0; w < 70; ++w) words += "word" + std::to_string(w) + " ";
    const std::string title = "Shape " + std::to_string(i);
    return "<html><head><title>" + title + "</title></head><body><article><h1>" + title +
           "</h1><p>" + words + "</p>" + rows_[i].input + "</article></body></html>";
  }

  std::vector<Shape> rows_ = test::page_shapes();
  test::HttpServer server_;
};

class IndicatorShapes : public ::testing::Test {
 protected:
  IndicatorShapes() {
    box.add_config("feeds.yaml", "feeds: []\n");
    box.add_config("attack_map.yaml",
                   "- technique_id: T1566\n  technique_name: Phishing\n  phrases: [phishing]\n");
  }

  std::map<std::string, Findings> stored() const {
    return stored_by_item(box.work_dir() / "ti.db");
  }

  test::Sandbox box;
};

TEST(IndicatorShapeRows, AreEnoughAndNamedOnce) {
  const auto pages = test::page_shapes();
  const auto lists = test::list_shapes();
  EXPECT_GE(pages.size() + lists.size(), 150u);
  std::set<std::string> page_names;
  for (const auto& row : pages) EXPECT_TRUE(page_names.insert(row.name).second) << row.name;
  std::set<std::string> list_names;
  for (const auto& row : lists) {
    EXPECT_TRUE(list_names.insert(row.name).second) << row.name;
    EXPECT_TRUE(!on_road(row, test::kStix) || !row.type.empty()) << row.name;
  }
}

TEST_F(IndicatorShapes, Ingest) {
  const ShapePages pages;
  box.write_feed_list({pages.feed_url()});
  const auto run = box.run({"ingest"});
  ASSERT_EQ(run.status, 0) << run.err;
  pages.check(test::kIngest, stored());
}

TEST_F(IndicatorShapes, IngestSingleFeed) {
  const ShapePages pages;
  const auto run = box.run({"ingest-single-feed", pages.feed_url()});
  ASSERT_EQ(run.status, 0) << run.err;
  pages.check(test::kSingleFeed, stored());
}

// Every row through the library entry, one program run for the first row.
TEST_F(IndicatorShapes, IngestSingle) {
  const ShapePages pages;
  testing::TempFolder folder;
  const auto database = folder / "ti.db";
  const http::Client client{{.user_agent = "zelvo-test", .timeout = std::chrono::seconds(30)}};
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < pages.rows().size(); ++i) {
    if (!on_road(pages.rows()[i], test::kSinglePage)) continue;
    if (!first) first = i;
    ingest::ingest_single_page(client, pages.page_url(i), std::nullopt, database, utc_now());
  }
  const auto by_library = stored_by_item(database);
  pages.check(test::kSinglePage, by_library);

  ASSERT_TRUE(first);
  const auto run = box.run({"ingest-single", pages.page_url(*first)});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto by_program = stored();
  ASSERT_TRUE(by_program.contains(pages.page_url(*first)));
  EXPECT_EQ(sorted(by_program.at(pages.page_url(*first))),
            sorted(by_library.at(pages.page_url(*first))));
}

// The line a row gives the hand-typed roads.
std::string hand_line(const Shape& row) {
  return row.type.empty() ? row.input : row.input + ", " + row.type;
}

std::set<std::string> as_set(const Findings& findings) {
  return {findings.begin(), findings.end()};
}

// Each row stored through the list reader and the store of the hand-typed
// roads, one item per row; then the program: ioc-import reads every row's
// line as one file, ioc-add takes every tenth row on its command line (each
// run is a process of its own).
TEST_F(IndicatorShapes, HandTypedRoads) {
  testing::TempFolder folder;
  auto conn = db::Connection::open(folder / "ti.db");
  db::ensure_schema(conn);
  std::ostringstream skipped;
  const SkipReporter skips{skipped, "[!] "};
  box.seed_database(
      "INSERT INTO items(id, source, source_url, item_url) VALUES "
      "(1, 's', 'u', 'import'), (2, 's', 'u', 'add');");
  std::string file;
  std::set<std::string> imported;
  std::set<std::string> added;
  const auto rows = test::list_shapes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Shape& row = rows[i];
    if (!on_road(row, test::kIocAdd) && !on_road(row, test::kIocImport)) continue;
    const std::string item = "row" + std::to_string(i);
    conn.exec("INSERT INTO items(source, source_url, item_url) VALUES ('s', 'u', '" + item + "')");
    extract::store_iocs(conn, conn.last_insert_rowid(), extract::parse_ioc_lines(hand_line(row)),
                        kNow, skips);
    const auto by_item = stored_by_item(conn);
    const Findings found = by_item.contains(item) ? by_item.at(item) : Findings{};
    for (const Road road : {test::kIocAdd, test::kIocImport}) {
      if (on_road(row, road)) check_row(row, road, found, row.expected);
    }
    if (on_road(row, test::kIocImport)) {
      file += hand_line(row) + "\n";
      imported.insert(found.begin(), found.end());
    }
    if (on_road(row, test::kIocAdd) && i % 10 == 0) {
      const auto run = box.run({"ioc-add", row.input, row.type, "2"});
      EXPECT_EQ(run.status, 0) << row.name << ": " << run.err;
      added.insert(found.begin(), found.end());
    }
  }
  box.write_file("shapes.txt", file);
  const auto run = box.run({"ioc-import", "shapes.txt", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto by_item = stored();
  EXPECT_EQ(as_set(by_item.contains("import") ? by_item.at("import") : Findings{}), imported);
  EXPECT_EQ(as_set(by_item.contains("add") ? by_item.at("add") : Findings{}), added);
}

// The line of an IOC file: the value alone, or a "type,value" row.
std::string bulk_line(const Shape& row) {
  return row.type.empty() ? row.input : row.type + "," + row.input;
}

// Each row as a file of its own (one holder item each) through the library
// entry; the program then imports the plain rows as one list, the rows with
// a comma as one CSV and those with a semicolon as another.
TEST_F(IndicatorShapes, BulkImportIocs) {
  testing::TempFolder folder;
  auto conn = db::Connection::open(folder / "ti.db");
  db::ensure_schema(conn);
  std::ostringstream skipped;
  const SkipReporter skips{skipped, "[!] "};
  std::map<std::string, std::string> files;  // by name: the lines
  std::map<std::string, std::set<std::string>> found_in;
  const auto rows = test::list_shapes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Shape& row = rows[i];
    if (!on_road(row, test::kBulkImport)) continue;
    const std::string name = "row" + std::to_string(i) + ".txt";
    folder.write(name, bulk_line(row) + "\n");
    ingest::import_ioc_file(conn, folder / name, "IOC Import", "file://local", kNow, skips);
    const auto by_item = stored_by_item(conn);
    const auto at = by_item.find("iocs://import/row" + std::to_string(i) + "_txt");
    const Findings found = at == by_item.end() ? Findings{} : at->second;
    check_row(row, test::kBulkImport, found, row.bulk_expected.value_or(row.expected));
    // A line with a comma makes its file CSV, one with a semicolon a
    // spreadsheet's CSV of semicolons; a row of several lines is a file.
    const std::string line = bulk_line(row);
    const std::string file = line.find('\n') != std::string::npos  ? name
                             : line.find(',') != std::string::npos ? "typed.csv"
                             : line.find(';') != std::string::npos ? "semicolons.csv"
                                                                   : "plain.txt";
    files[file] += line + "\n";
    found_in[file].insert(found.begin(), found.end());
  }
  for (const auto& [file, lines] : files) {
    box.write_file(file, lines);
    const auto run = box.run({"bulk-import-iocs", file});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  const auto by_item = stored();
  for (const auto& [file, found] : found_in) {
    std::string slug = file;
    std::replace(slug.begin(), slug.end(), '.', '_');
    EXPECT_EQ(as_set(by_item.at("iocs://import/" + slug)), found) << file;
  }
}

// The STIX object of a typed row: an indicator pattern, or a vulnerability
// for a CVE id.
std::string stix_object(const Shape& row) {
  if (row.type == "cve") return R"({"type":"vulnerability","name":")" + row.input + "\"}";
  std::string pattern;
  if (row.type == "ip") {
    pattern = (row.input.find(':') == std::string::npos ? "ipv4-addr" : "ipv6-addr") +
              std::string(":value");
  } else if (row.type == "domain") {
    pattern = "domain-name:value";
  } else if (row.type == "email") {
    pattern = "email-addr:value";
  } else if (row.type == "md5") {
    pattern = "file:hashes.MD5";
  } else if (row.type == "sha1") {
    pattern = "file:hashes.'SHA-1'";
  } else if (row.type == "sha256") {
    pattern = "file:hashes.'SHA-256'";
  } else {
    pattern = row.type + ":value";
  }
  return R"({"type":"indicator","pattern":"[)" + pattern + " = '" + row.input + "']\"}";
}

std::string bundle(std::string_view id, const std::string& objects) {
  return R"({"type":"bundle","id":")" + std::string(id) + R"(","objects":[)" + objects + "]}";
}

TEST_F(IndicatorShapes, IngestStix) {
  testing::TempFolder folder;
  auto conn = db::Connection::open(folder / "ti.db");
  db::ensure_schema(conn);
  std::ostringstream skipped;
  const SkipReporter skips{skipped, "[!] "};
  std::string objects;
  std::set<std::string> all_found;
  const auto rows = test::list_shapes();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Shape& row = rows[i];
    if (!on_road(row, test::kStix)) continue;
    const std::string id = "bundle--row" + std::to_string(i);
    folder.write(id + ".json", bundle(id, stix_object(row)));
    ingest::import_stix_bundle(conn, folder / (id + ".json"), "STIX Import", "file://local", kNow,
                               skips);
    const auto by_item = stored_by_item(conn);
    const auto at = by_item.find("stix://bundle/" + id);
    const Findings found = at == by_item.end() ? Findings{} : at->second;
    check_row(row, test::kStix, found, row.expected);
    objects += (objects.empty() ? "" : ",") + stix_object(row);
    all_found.insert(found.begin(), found.end());
  }
  box.write_file("shapes.json", bundle("bundle--shapes", objects));
  const auto run = box.run({"ingest-stix", "shapes.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(as_set(stored().at("stix://bundle/bundle--shapes")), all_found);
}

}  // namespace
}  // namespace zelvo
