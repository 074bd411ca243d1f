// extraction_dump FILE...: prints what the extraction finds in each file, one
// finding a line, "<file>\t<view>\t<kind>\t<value>", sorted within a file.
//
// Views: "text" is the file as it is; for .html and .htm files also "main"
// (the page's main text, or the text as a reader sees it where that differs)
// and "side" (the side text of the article: code blocks, cells, quotations).
// Kinds: "ioc <type>" (free-text indicators), "rule <kind>" (the rule's name,
// its line count and a digest of its content), "cve", "family", and, for the
// "text" view only, "line <type>" (the indicators read as IOC list lines).
//
// Built from the sources of the commit under comparison, so it uses only
// entry points that older commits have too.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "extract/cve_family_tagging.hpp"
#include "extract/detection_rules.hpp"
#include "extract/ioc_lines.hpp"
#include "extract/text_iocs.hpp"
#include "summarize/main_text.hpp"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Tabs and line breaks of a value written as escapes, so one finding stays one line.
std::string one_line(std::string_view value) {
  std::string out;
  for (const char c : value) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

std::string fnv1a(std::string_view text) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  std::ostringstream out;
  out << std::hex << hash;
  return out.str();
}

std::string rule_finding(const zelvo::extract::DetectionArtifact& rule) {
  const auto lines = std::count(rule.content.begin(), rule.content.end(), '\n') + 1;
  return one_line(rule.name) + " (" + std::to_string(lines) + " lines, " +
         std::to_string(rule.content.size()) + " bytes, " + fnv1a(rule.content) + ")";
}

// The findings of one view of a file.
void add_findings(std::vector<std::string>& out, const std::string& prefix, std::string_view text,
                  bool as_list) {
  for (const auto& ioc : zelvo::extract::find_storable_iocs(text)) {
    out.push_back(prefix + "ioc " + std::string(ioc.type) + "\t" + one_line(ioc.value));
  }
  for (const auto& rule : zelvo::extract::find_detection_artifacts(text)) {
    out.push_back(prefix + "rule " + rule.kind + "\t" + rule_finding(rule));
  }
  const auto tags = zelvo::extract::find_item_tags(text);
  for (const auto& cve : tags.cves) out.push_back(prefix + "cve\t" + one_line(cve));
  for (const auto& family : tags.families) out.push_back(prefix + "family\t" + one_line(family));
  if (!as_list) return;
  for (const auto& ioc : zelvo::extract::parse_ioc_lines(text)) {
    out.push_back(prefix + "line " + ioc.type + "\t" + one_line(ioc.value));
  }
}

// The text the indicator finders read for a page: the reader's text where
// the commit knows one, else the main text.
template <typename MainText>
const std::string& indicator_text(const MainText& main) {
  if constexpr (requires { main.reader_text; }) {
    if (main.reader_text) return *main.reader_text;
  }
  return main.text;
}

bool is_page(const std::filesystem::path& path) {
  const auto extension = path.extension().string();
  return extension == ".html" || extension == ".htm";
}

std::vector<std::string> file_findings(const std::string& name) {
  const std::string content = read_file(name);
  std::vector<std::string> out;
  add_findings(out, name + "\ttext\t", content, true);
  if (is_page(name)) {
    const auto main = zelvo::summarize::html_to_main_text_and_side(content);
    add_findings(out, name + "\tmain\t", indicator_text(main), false);
    add_findings(out, name + "\tside\t", main.side_text, false);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: extraction_dump FILE...\n";
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    try {
      for (const auto& line : file_findings(argv[i])) std::cout << line << '\n';
    } catch (const std::exception& error) {
      std::cout << argv[i] << "\terror\t" << one_line(error.what()) << '\n';
    }
  }
  return 0;
}
