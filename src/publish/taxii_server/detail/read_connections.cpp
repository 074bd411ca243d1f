#include "publish/taxii_server/detail/read_connections.hpp"

#include <utility>

#include "common/platform/posix_file.hpp"

namespace zelvo::publish::detail {
namespace {

// How often an open is tried again when the file was replaced while it was
// being opened.
constexpr int kOpenAttempts = 3;

}  // namespace

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  const std::optional<platform::FileState> state = platform::file_state(path);
  if (!state) return std::nullopt;
  return FileIdentity{.device = state->device, .inode = state->inode};
}

void ReadConnections::Lease::give_back() {
  if (kept_) pool_->keep(std::move(kept_));
}

ReadConnections::ReadConnections(std::filesystem::path path, std::size_t max_kept,
                                 std::size_t cache_bytes)
    : path_(std::move(path)), max_kept_(max_kept), cache_bytes_(cache_bytes) {}

ReadConnections::Lease ReadConnections::take() {
  const std::optional<FileIdentity> now = file_identity(path_);
  std::unique_ptr<Kept> found;
  std::vector<std::unique_ptr<Kept>> stale;  // closed after the lock is let go
  {
    const std::lock_guard lock(mutex_);
    while (!idle_.empty()) {
      std::unique_ptr<Kept> kept = std::move(idle_.back());
      idle_.pop_back();
      if (now && kept->file == *now) {
        found = std::move(kept);
        break;
      }
      stale.push_back(std::move(kept));
    }
  }
  stale.clear();
  if (found) return Lease(*this, std::move(found), true);
  return Lease(*this, open_fresh(), false);
}

std::size_t ReadConnections::kept_count() const {
  const std::lock_guard lock(mutex_);
  return idle_.size();
}

std::unique_ptr<ReadConnections::Kept> ReadConnections::open_fresh() const {
  // The identity is read before and after the open; when both agree the
  // connection reads that file. A file replaced again and again is served
  // without keeping the connection.
  for (int attempt = 1;; ++attempt) {
    OpenedFile opened = open_named_file(path_, [&] {
      // Opened for writing where the file may be written, so that the
      // connection can fold the log of a database moved under it into the
      // moved file when it lets go; it reads only.
      db::Connection connection = db::Connection::open_existing(path_);
      connection.exec("PRAGMA query_only = 1");
      connection.exec("PRAGMA cache_size = -" +
                      std::to_string(Kept::page_cache_bytes(cache_bytes_) / 1024));
      return connection;
    });
    if (opened.file || attempt == kOpenAttempts) {
      return std::make_unique<Kept>(db::CachedConnection(std::move(opened.connection)),
                                    cache_bytes_, opened.file, spellings_, identities_);
    }
  }
}

void ReadConnections::keep(std::unique_ptr<Kept> kept) {
  if (!kept->file) return;
  const std::lock_guard lock(mutex_);
  if (idle_.size() < max_kept_) idle_.push_back(std::move(kept));
  // Otherwise it closes after the lock is let go, when `kept` goes.
}

}  // namespace zelvo::publish::detail
