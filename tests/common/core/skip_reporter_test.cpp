// The skip reporter: prefixed whole lines, counts per kind shared by the
// reporters of one run, the closing summary, and lines of many threads that
// never mix.

#include "common/core/skip_reporter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelvo {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::SizeIs;

// Splits the stream's text into lines without their line feeds, so tests can compare whole lines.
std::vector<std::string> lines_of(const std::ostringstream& stream) {
  std::vector<std::string> lines;
  std::istringstream in(stream.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SkipReporter, WritesPrefixedLinesAndCountsEachKindAcrossPrefixes) {
  std::ostringstream err;
  const SkipReporter skips(err, "[feed] ");
  // The reporter made by with_prefix writes with its own prefix but shares counts with the one it
  // came from. So counts by kind and the total are the same through either reporter, as the checks
  // below show.
  const SkipReporter entries = skips.with_prefix("[!] ");
  entries.report("entry without link", "entry without link in https://example.org/rss");
  skips.report("feed unreadable", "fetch failed for https://example.org/atom: 404");
  entries.report("entry without link", "entry without link in https://example.org/rss");

  EXPECT_THAT(lines_of(err), ElementsAre("[!] entry without link in https://example.org/rss",
                                         "[feed] fetch failed for https://example.org/atom: 404",
                                         "[!] entry without link in https://example.org/rss"));
  EXPECT_EQ(skips.count("entry without link"), 2u);
  EXPECT_EQ(entries.count("feed unreadable"), 1u);
  EXPECT_EQ(skips.count("never reported"), 0u);
  EXPECT_EQ(skips.total(), 3u);
}

TEST(SkipReporter, SummaryNamesEveryKindOrNothingWithoutSkips) {
  std::ostringstream err;
  const SkipReporter skips(err, "[import] ");
  // With nothing reported, the summary is empty and write_summary writes nothing at all, not even
  // a blank line.
  EXPECT_EQ(skips.summary(), "");
  skips.write_summary();
  EXPECT_EQ(err.str(), "");

  skips.report("not an indicator", "line 3 is not an indicator");
  skips.report("empty value", "line 4 has no value");
  skips.report("not an indicator", "line 9 is not an indicator");
  skips.write_summary();
  // The summary carries the reporter's prefix and the total. Each kind follows with its count,
  // listed in alphabetical order of kind rather than the order reported.
  EXPECT_EQ(lines_of(err).back(), "[import] skipped 3: empty value 1, not an indicator 2");
}

TEST(SkipReporter, LinesOfManyThreadsStayWhole) {
  std::ostringstream err;
  const SkipReporter skips(err, "[!] ");
  const std::string detail(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Eight threads report 50 lines of 200 bytes each. All 400 lines must arrive whole with their
    // prefix, which would fail if two writes interleaved inside a line.
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) skips.report("long line", detail);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(lines_of(err), SizeIs(400));
  EXPECT_THAT(lines_of(err), Each("[!] " + detail));
  EXPECT_EQ(skips.count("long line"), 400u);
}

TEST(LineWriter, WritesLinesAndTextsAsGiven) {
  std::ostringstream out;
  // line() appends a line feed, while text() writes its argument exactly as given.
  LineWriter writer(out);
  writer.line("[ingest-all] Example");
  writer.text("block\nof lines\n");
  EXPECT_EQ(out.str(), "[ingest-all] Example\nblock\nof lines\n");
}

}  // namespace
}  // namespace zelvo
