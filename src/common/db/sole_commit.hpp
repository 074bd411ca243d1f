#pragma once
// Whether a write transaction of one connection was the only commit between
// the committed state it began on and the one it left, with the stamps (see
// committed_state_stamp) of both. A reader that keeps something read at the
// first stamp may keep it for the second too when it knows the transaction
// wrote nothing that thing depends on.
//
//   db::SoleCommitWitness witness(conn);
//   db::Transaction transaction(conn);
//   witness.began();                    // before the first write
//   ...
//   transaction.commit();
//   if (const auto moved = witness.committed()) keep_also(moved->before, moved->after);
//   witness.checkpoint_if_due();
//
// Only a database in WAL mode is witnessed. There the write lock keeps every
// other commit out while the transaction is open, and a commit made
// elsewhere after this one shows in the log: as frames after this commit's
// last one, or as a log begun afresh under other salts. Where the log was
// begun afresh since began() (by this commit, as the first write after the
// log was copied back whole does, or by one after it), the connection's own
// count of other connections' commits (SQLite's data_version) tells: the
// commit was alone when the count is the same in committed() as in began().
// Anything else (a write of another connection under way, rollback mode) is
// no sole commit. While it lives the witness takes over the connection's WAL
// hook, to learn the last frame of each commit, and checkpoints as SQLite's
// automatic checkpoint does: after a witnessed transaction only when its
// caller asks (checkpoint_if_due, or when the witness goes), so that a move
// is told before a long checkpoint.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/db/database.hpp"

namespace zelvo::db {

class SoleCommitWitness {
 public:
  // `checkpoint_frames`: a commit that leaves the log this long checkpoints
  // it (SQLite's default for its automatic checkpoint).
  explicit SoleCommitWitness(Connection& conn, int checkpoint_frames = 1000);
  ~SoleCommitWitness();
  SoleCommitWitness(const SoleCommitWitness&) = delete;
  SoleCommitWitness& operator=(const SoleCommitWitness&) = delete;

  // Called inside a write transaction (one that holds the write lock) before
  // its first write.
  void began();

  struct StampMove {
    std::string before;  // the stamp of the state the transaction began on
    std::string after;   // the stamp of the state its commit left
  };
  // Called after the transaction committed: the two stamps when its commit
  // was the only one between them.
  std::optional<StampMove> committed();

  // Checkpoints the log when a commit since the last checkpoint left it
  // long enough.
  void checkpoint_if_due();

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int frames);
  // The move of a commit whose last frame is `commit_frames`, when it was
  // the only one since began().
  std::optional<StampMove> sole_move(int commit_frames);

  Connection& conn_;
  int checkpoint_frames_;
  std::optional<std::string> before_;  // set by began(), until the next commit
  std::optional<std::array<unsigned char, 8>> salts_before_;  // none: the log held no header
  std::int64_t version_before_ = 0;                           // data_version in began()
  std::optional<StampMove> move_;                             // of the latest commit since began()
  bool afresh_ = false;              // move_ is of a log begun afresh since began()
  bool awaiting_committed_ = false;  // between began() and committed()
  bool checkpoint_due_ = false;
};

}  // namespace zelvo::db
