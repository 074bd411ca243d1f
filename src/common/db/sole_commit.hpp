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
//
// Only a database in WAL mode is witnessed. There the write lock keeps every
// other commit out while the transaction is open, and a commit made
// elsewhere after this one shows in the log: as frames after this commit's
// last one, or as a log begun afresh under other salts. Anything else (a
// log begun afresh by this commit, a write of another connection under way,
// rollback mode) is no sole commit. While it lives the witness takes over the
// connection's WAL hook, to learn the last frame of each commit, and
// checkpoints as SQLite's automatic checkpoint does.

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

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int frames);
  // The move of a commit whose last frame is `commit_frames`, when it was
  // the only one since began().
  std::optional<StampMove> sole_move(int commit_frames);

  Connection& conn_;
  int checkpoint_frames_;
  std::optional<std::string> before_;  // set by began(), until the next commit
  std::optional<std::array<unsigned char, 8>> salts_before_;
  std::optional<StampMove> move_;  // of the latest commit since began()
};

}  // namespace zelvo::db
