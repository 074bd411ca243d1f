#pragma once
// Console lines written to a string instead of a terminal: code under test
// that writes through a LineWriter is handed one of these and the test reads
// back what was written, byte for byte.
//
//   test::CapturedLines out;
//   run_reset_db(conn, out);
//   EXPECT_EQ(out.str(), "[+] Database reset (all data removed).\n");

#include <sstream>
#include <string>

#include "common/core/line_writer.hpp"

namespace zelvo::test {

class CapturedLines {
 public:
  CapturedLines() = default;
  CapturedLines(const CapturedLines&) = delete;
  CapturedLines& operator=(const CapturedLines&) = delete;

  // The writer, for the code under test: a capture is passed where a
  // LineWriter& is taken.
  operator LineWriter&() { return writer_; }

  // Everything written so far.
  std::string str() const { return stream_.str(); }
  // Forgets what was written.
  void clear() { stream_.str(""); }

 private:
  std::ostringstream stream_;
  LineWriter writer_{stream_};
};

}  // namespace zelvo::test
