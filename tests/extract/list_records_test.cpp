// Records of IOC list files: lines, but for quoted fields that span them.

#include "extract/list_records.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/ioc_lines.hpp"

namespace zelvo::extract {
namespace {

// Each record as "first-last:text".
std::vector<std::string> records_of(std::string_view text) {
  std::vector<std::string> shown;
  for (const ListRecord& record : list_records(text)) {
    shown.push_back(std::to_string(record.first_line) + "-" + std::to_string(record.last_line) +
                    ":" + std::string(record.text));
  }
  return shown;
}

TEST(ListRecords, QuotedFieldsKeepTheirLineBreaks) {
  struct Case {
    std::string text;
    std::vector<std::string> records;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nb", {"1-1:a", "2-2:b"}},
      {"a\r\n\r\nb\r\n", {"1-1:a", "2-2:", "3-3:b"}},
      {"ip,1.2.3.4,\"two\nlines\"\nnext", {"1-2:ip,1.2.3.4,\"two\nlines\"", "3-3:next"}},
      {"x, \"a\r\n\"\"b\"\",\nc\"\r\ny", {"1-3:x, \"a\r\n\"\"b\"\",\nc\"", "4-4:y"}},
      // A quote inside an unquoted field is text; one after a closing quote too.
      {"evil.com\"\nnext\"\n", {"1-1:evil.com\"", "2-2:next\""}},
      {"\"a\"b\"\nc", {"1-1:\"a\"b\"", "2-2:c"}},
      // Two stray quotes pair up across the lines between them.
      {"d,\"x\nd,\"y\"z\nlast", {"1-2:d,\"x\nd,\"y\"z", "3-3:last"}},
      // A quote never closed holds no line break.
      {"d,\"open\nnext\nlast", {"1-1:d,\"open", "2-2:next", "3-3:last"}},
      {"a,\"b\nc\",\"open\nd", {"1-2:a,\"b\nc\",\"open", "3-3:d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(records_of(c.text), c.records) << c.text;
}

TEST(ListRecords, CarriageReturnsAloneEndLines) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a\rb\r", {"1-1:a", "2-2:b"}},
      {"a\r\rb", {"1-1:a", "2-2:", "3-3:b"}},
      {"a\r\nb\rc\nd", {"1-1:a", "2-2:b", "3-3:c", "4-4:d"}},
      {"a\r\r\nb", {"1-1:a", "2-2:", "3-3:b"}},
      // In quotes a carriage return stays in the field and counts as a line.
      {"x,\"one\rtwo\r\nthree\"\rnext", {"1-3:x,\"one\rtwo\r\nthree\"", "4-4:next"}},
      {"d,\"open\rnext", {"1-1:d,\"open", "2-2:next"}},
  };
  for (const auto& [text, records] : cases) EXPECT_EQ(records_of(text), records) << text;
}

// A record of several lines that gives nothing and cannot be read is
// reported with the lines it spans, in the words of the IOC-file import; one
// that can be read, a comment, a single line, or a line whose whole text is
// an indicator is not.
TEST(ListRecords, IocListLinesReportWhatCannotBeRead) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"first.example, domain\n\"b.example\nnote\"x, domain\nlast.example\n",
       {"first.example", "last.example"},
       "skipped CSV lines 2-3: text after the closing quote of a field\n"},
      {"first.example\r\"b.example\rnote\"x, domain\rlast.example",
       {"first.example", "last.example"},
       "skipped CSV lines 2-3: text after the closing quote of a field\n"},
      // A single line that gives nothing takes no other line with it.
      {"\"5.6.7.8\"x, ip\n9.9.9.9\n\"1.2.3.4, ip\n", {"9.9.9.9"}, ""},
      {"# \"quoted\"x note\n\"a note\nover lines\"\nhttps://first.example/x,\"y\"z\n",
       {"https://first.example/x,\"y\"z"},
       ""},
  };
  for (const Case& c : cases) {
    std::ostringstream report;
    std::vector<std::string> values;
    for (const ParsedIoc& ioc : parse_ioc_lines(c.text, SkipReporter(report))) {
      values.push_back(ioc.value);
    }
    EXPECT_EQ(values, c.values) << c.text;
    EXPECT_EQ(report.str(), c.report) << c.text;
  }
}

// The hand-typed list reads records too: a note over several lines between
// quotes gives no indicator.
TEST(ListRecords, IocListLinesTakeNothingFromAQuotedNote) {
  const auto iocs = parse_ioc_lines(
      "evil.com, domain\n\"a note that spans\nlines.com\nthree lines\"\nnext.com\n"
      "good.com, domain\n");
  std::vector<std::string> values;
  for (const ParsedIoc& ioc : iocs) values.push_back(ioc.value);
  EXPECT_EQ(values, (std::vector<std::string>{"evil.com", "next.com", "good.com"}));
}

}  // namespace
}  // namespace zelvo::extract
