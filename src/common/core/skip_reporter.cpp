/*
 * Counts skips by kind in a Tally that every reporter derived through with_prefix or writing_to
 * shares through shared_ptr. Each reporter keeps its own prefix and an optional writer override.
 * report() updates the count under the tally's lock, then writes the line after releasing it.
 * summary() builds the count line under the lock from the map, which keeps kinds sorted by name.
 */
#include "common/core/skip_reporter.hpp"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <mutex>

namespace zelvo {

struct SkipReporter::Tally {
  explicit Tally(LineWriter& shared) : writer(shared) {}
  // own_writer is declared before writer, so it is built first and writer can bind to the object
  // it owns.
  explicit Tally(std::ostream& stream)
      : own_writer(std::make_unique<LineWriter>(stream)), writer(*own_writer) {}

  std::unique_ptr<LineWriter> own_writer;
  LineWriter& writer;
  mutable std::mutex mutex;
  // std::less<> lets find() take a string_view without building a string.
  std::map<std::string, std::size_t, std::less<>> counts;
};

SkipReporter::SkipReporter(std::string prefix)
    : SkipReporter(LineWriter::standard_error(), std::move(prefix)) {}

SkipReporter::SkipReporter(LineWriter& writer, std::string prefix)
    : SkipReporter(std::make_shared<Tally>(writer), std::move(prefix)) {}

SkipReporter::SkipReporter(std::ostream& stream, std::string prefix)
    : SkipReporter(std::make_shared<Tally>(stream), std::move(prefix)) {}

SkipReporter::SkipReporter(std::shared_ptr<Tally> tally, std::string prefix)
    : tally_(std::move(tally)), prefix_(std::move(prefix)) {}

SkipReporter SkipReporter::with_prefix(std::string prefix) const {
  SkipReporter reporter(tally_, std::move(prefix));
  // Keeps any writing_to override, so a re-prefixed reporter still writes where this one does.
  reporter.writer_ = writer_;
  return reporter;
}

SkipReporter SkipReporter::writing_to(LineWriter& writer) const {
  SkipReporter reporter(tally_, prefix_);
  reporter.writer_ = &writer;
  return reporter;
}

// Always the tally's writer, never a writing_to override.
LineWriter& SkipReporter::writer() const { return tally_->writer; }

void SkipReporter::report(std::string_view kind, std::string_view detail) const {
  {
    const std::lock_guard lock(tally_->mutex);
    const auto found = tally_->counts.find(kind);
    if (found == tally_->counts.end()) {
      tally_->counts.emplace(std::string(kind), 1);
    } else {
      ++found->second;
    }
  }
  std::string line;
  line.reserve(prefix_.size() + detail.size());
  line += prefix_;
  line += detail;
  (writer_ ? *writer_ : tally_->writer).line(line);
}

std::size_t SkipReporter::count(std::string_view kind) const {
  const std::lock_guard lock(tally_->mutex);
  const auto found = tally_->counts.find(kind);
  return found == tally_->counts.end() ? 0 : found->second;
}

std::size_t SkipReporter::total() const {
  const std::lock_guard lock(tally_->mutex);
  std::size_t sum = 0;
  for (const auto& [kind, count] : tally_->counts) sum += count;
  return sum;
}

std::string SkipReporter::summary() const {
  const std::lock_guard lock(tally_->mutex);
  std::size_t sum = 0;
  std::string kinds;
  for (const auto& [kind, count] : tally_->counts) {
    sum += count;
    kinds += fmt::format("{}{} {}", kinds.empty() ? "" : ", ", kind, count);
  }
  // When nothing was reported, there is no summary line.
  if (sum == 0) return {};
  return fmt::format("{}skipped {}: {}", prefix_, sum, kinds);
}

void SkipReporter::write_summary() const {
  const std::string line = summary();
  // Goes to the tally's writer even when this reporter's lines go elsewhere.
  if (!line.empty()) tally_->writer.line(line);
}

}  // namespace zelvo
