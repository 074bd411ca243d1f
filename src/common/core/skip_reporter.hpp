#pragma once
// Reported skips: input that cannot be used (a feed, an entry, a page, a
// settings file) is reported as one whole line and counted by kind, and the
// run goes on. An error ends a run; a skip does not.
//
//   SkipReporter skips;                                   // standard error
//   SkipReporter entries = skips.with_prefix("[!] ");     // same stream and counts
//   entries.report("entry without link", "entry without link in " + feed_url);
//   ... skips.count("entry without link"), skips.write_summary() ...
//
// Reporters made with with_prefix() share one tally and one writer, so a run
// whose areas write different prefixes still counts in one place. Reporting
// is safe from many threads at once.

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "common/core/line_writer.hpp"

namespace zelvo {

class SkipReporter {
 public:
  // Lines go to the process's standard error, each starting with `prefix`.
  explicit SkipReporter(std::string prefix = {});
  // Lines go to `writer` (a command's standard error writer), each starting
  // with `prefix`.
  explicit SkipReporter(LineWriter& writer, std::string prefix = {});
  // Lines go to `stream` (a test's own), each starting with `prefix`.
  explicit SkipReporter(std::ostream& stream, std::string prefix = {});

  // A reporter whose lines start with `prefix` instead, writing to the same
  // stream and counting into the same tally.
  SkipReporter with_prefix(std::string prefix) const;

  // A reporter with the same prefix and tally whose lines go to `writer`
  // instead (lines held back and written later, in order).
  SkipReporter writing_to(LineWriter& writer) const;
  // The writer of the reporter's stream.
  LineWriter& writer() const;

  // Writes the prefix and `detail` as one line and counts one skip of `kind`.
  void report(std::string_view kind, std::string_view detail) const;

  // How many skips of `kind` / of every kind were reported.
  std::size_t count(std::string_view kind) const;
  std::size_t total() const;

  // The closing summary: the prefix, "skipped ", the total, ": " and each
  // kind with its count in the order of kind names, for example
  // "[!] skipped 3: bad status 1, entry without link 2"; "" when nothing was
  // skipped.
  std::string summary() const;
  // Writes summary() as one line when anything was skipped.
  void write_summary() const;

 private:
  struct Tally;
  SkipReporter(std::shared_ptr<Tally> tally, std::string prefix);

  std::shared_ptr<Tally> tally_;
  std::string prefix_;
  LineWriter* writer_ = nullptr;  // null: the tally's
};

}  // namespace zelvo
