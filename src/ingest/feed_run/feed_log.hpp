#pragma once
// The progress and failure lines of a feed run. Many feed tasks write at
// once, so every line is written whole, under one lock, and flushed.

#include <mutex>
#include <ostream>
#include <string_view>

namespace zelvo::ingest {

class FeedLog {
 public:
  FeedLog(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  FeedLog(const FeedLog&) = delete;
  FeedLog& operator=(const FeedLog&) = delete;

  // Standard output and standard error of the process.
  static FeedLog& console();

  // `text` and a line feed on the progress stream / on the failure stream.
  void out_line(std::string_view text);
  void err_line(std::string_view text);
  // `text` as it is (it may hold several lines) on the progress stream.
  void out_text(std::string_view text);

  std::ostream& out() { return out_; }

 private:
  void write(std::ostream& stream, std::string_view text, bool line_feed);

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
};

}  // namespace zelvo::ingest
