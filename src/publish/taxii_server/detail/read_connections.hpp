#pragma once
// Read-only connections to one database file, kept between requests together
// with their prepared statements.
//
//   ReadConnections pool(path, 32);
//   ReadConnections::Lease lease = pool.take();   // throws when it cannot open
//   auto rows = lease->prepare_cached(sql);
//   ...
//   lease.give_back();                            // only after a clean use
//
// A kept connection is handed out again only while the path still names the
// file it was opened on (same device and inode, one stat() per take): a file
// replaced under the path (renamed over, deleted and made anew, a link
// pointed elsewhere) gets a fresh connection, and a path that names no file
// fails as a first open does. A lease that is not given back closes its
// connection, so one that met an error is never used again. The file is never
// created. The connections share one copy of the spelling groups of the
// indicator rows in their present state (kept by what each snapshot holds,
// see snapshot_key.hpp, not by the file). Safe to use from many threads;
// each connection is used by one lease at a time.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/db/statement_cache.hpp"
#include "publish/taxii_server/detail/page_memo.hpp"
#include "publish/taxii_server/taxii_objects.hpp"

namespace zelvo::publish::detail {

// Which file a path names: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names now (links followed); none when it
// names nothing.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// A connection `open()` makes to the file at `path`, and that file: known
// when the path named the same file before and after the open, else none
// (the file was replaced meanwhile).
struct OpenedFile {
  db::Connection connection;
  std::optional<FileIdentity> file;
};
template <class Open>
OpenedFile open_named_file(const std::filesystem::path& path, Open open) {
  const std::optional<FileIdentity> before = file_identity(path);
  db::Connection connection = open();
  const std::optional<FileIdentity> after = file_identity(path);
  const bool same_file = before && after && *before == *after;
  return {std::move(connection), same_file ? after : std::nullopt};
}

class ReadConnections {
  // What lives and goes with one connection: its kept answers within a
  // quarter of the connection's cache bytes (a page asked for again is
  // usually a recent one), and SQLite's page cache within the rest, set
  // when the connection is opened: the rows of one curated page walk several
  // indexes, which a smaller cache reads from the file again for every page.
  // The spelling groups and the kept identities are one copy for every
  // connection to one file.
  struct Kept {
    Kept(db::CachedConnection connection, std::size_t cache_bytes, std::optional<FileIdentity> file,
         std::shared_ptr<SharedSpellings> spellings, std::shared_ptr<KeptIdentities> identities)
        : connection(std::move(connection)),
          file(file),
          memo(memo_bytes(cache_bytes)),
          curated(std::move(spellings), std::move(identities)) {}
    static std::size_t memo_bytes(std::size_t cache_bytes) { return cache_bytes / 4; }
    static std::size_t page_cache_bytes(std::size_t cache_bytes) {
      return cache_bytes - memo_bytes(cache_bytes);
    }
    db::CachedConnection connection;
    std::optional<FileIdentity> file;  // none: used once, not kept
    PageMemo memo;
    CuratedCache curated;
  };

 public:
  // Keeps at most `max_kept` idle connections, each with at most
  // `cache_bytes` of kept answers and database pages.
  ReadConnections(std::filesystem::path path, std::size_t max_kept,
                  std::size_t cache_bytes = std::size_t{8} << 20);

  class Lease {
   public:
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() = default;  // closes a connection that was not given back

    db::CachedConnection& operator*() const { return kept_->connection; }
    db::CachedConnection* operator->() const { return &kept_->connection; }
    // The answers kept with this connection.
    PageMemo& memo() const { return kept_->memo; }
    // What curated pages keep with this connection.
    CuratedCache& curated() const { return kept_->curated; }
    // Whether the connection served an earlier request.
    bool reused() const { return reused_; }
    // Returns the connection for later requests; every statement handed out
    // must have been released (reset) before.
    void give_back();

   private:
    friend class ReadConnections;
    Lease(ReadConnections& pool, std::unique_ptr<Kept> kept, bool reused)
        : pool_(&pool), kept_(std::move(kept)), reused_(reused) {}
    ReadConnections* pool_;
    std::unique_ptr<Kept> kept_;
    bool reused_;
  };

  // A connection to the file the path names now. Throws db::Error when the
  // file cannot be opened (missing, unreadable, no database).
  Lease take();

  // How many idle connections are kept now.
  std::size_t kept_count() const;

  // The identities kept for every connection to the file.
  const std::shared_ptr<KeptIdentities>& identities() const { return identities_; }

 private:
  std::unique_ptr<Kept> open_fresh() const;
  void keep(std::unique_ptr<Kept> kept);

  std::filesystem::path path_;
  std::size_t max_kept_;
  std::size_t cache_bytes_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Kept>> idle_;
  std::shared_ptr<SharedSpellings> spellings_ = std::make_shared<SharedSpellings>();
  std::shared_ptr<KeptIdentities> identities_ = std::make_shared<KeptIdentities>();
};

}  // namespace zelvo::publish::detail
