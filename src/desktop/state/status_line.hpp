#pragma once
// A status text of the console with the outcome it reports. The colour it is
// drawn in follows the outcome, never the text's first character, so a
// success text may begin with a blank and a failure with a check mark.
//
//   app.status = StatusLine::success("\u2714 STIX export completed to /data");
//   app.status = StatusLine::failure("Search failed: no such table: items");

#include <string>

namespace zelvo::desktop {

struct StatusLine {
  std::string text;
  bool succeeded = false;

  static StatusLine success(std::string text) { return {std::move(text), true}; }
  static StatusLine failure(std::string text) { return {std::move(text), false}; }

  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

}  // namespace zelvo::desktop
