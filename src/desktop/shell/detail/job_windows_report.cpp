/*
 * Builds the probe's single report line about the open summary, techniques and statistics windows.
 * Each open window adds one part through add, which puts the "[desktop] windows: " prefix before
 * the first part and "; " before later ones. The part helpers write a missing item or error as
 * "none" and pass texts through quoted, which keeps a multi-line text on one report line.
 */
#include "desktop/shell/detail/job_windows_report.hpp"

#include <cstdint>
#include <optional>

namespace zelvo::desktop::detail {
namespace {

// `text` in double quotes, each line feed written as "\n".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Only line feeds are escaped: "a", a line feed, then "b" becomes "a\nb" in quotes, while quotes
  // and backslashes in the text are written as they are.
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string error_part(const std::optional<std::string>& error) {
  return " error " + (error ? quoted(*error) : std::string("none"));
}

std::string item_part(const std::optional<std::int64_t>& item) {
  return " item " + (item ? std::to_string(*item) : std::string("none"));
}

void add(std::string& line, const std::string& part) {
  line += (line.empty() ? "[desktop] windows: " : "; ") + part;
}

}  // namespace

std::string job_windows_line(const ConsoleApp& app) {
  std::string line;
  if (app.summary.open) {
    add(line, "summary" + item_part(app.summary.item_id) + " text " + quoted(app.summary.text) +
                  error_part(app.summary.error));
  }
  if (app.techniques.open) {
    std::string lines;
    for (const auto& technique : app.techniques.list) {
      // Each technique is quoted, and the quoted names are joined by ", " inside the brackets.
      lines += (lines.empty() ? "" : ", ") + quoted(technique);
    }
    add(line, "techniques" + item_part(app.techniques.item_id) + " lines [" + lines + "]" +
                  error_part(app.techniques.error));
  }
  if (app.stats.open) {
    add(line, "stats days " + std::to_string(app.stats.days) + " junk " +
                  (app.stats.include_junk ? "yes" : "no") + " text " + quoted(app.stats.text) +
                  error_part(app.stats.error));
  }
  return line;
}

}  // namespace zelvo::desktop::detail
