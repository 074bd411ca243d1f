#include "common/db/sole_commit.hpp"

#include <sqlite3.h>

#include <utility>

#include "common/db/detail/wal_state.hpp"

namespace zelvo::db {
namespace {

std::optional<detail::WalState> wal_state_of(Connection& conn) {
  return detail::read_wal_state(detail::open_wal_file(conn.handle()));
}

// SQLite's count of the commits of other connections this one has seen.
std::int64_t data_version(Connection& conn) {
  Statement version = conn.prepare("PRAGMA data_version");
  return version.step() ? version.column_int64(0) : -1;
}

}  // namespace

SoleCommitWitness::SoleCommitWitness(Connection& conn, int checkpoint_frames)
    : conn_(conn), checkpoint_frames_(checkpoint_frames) {
  sqlite3_wal_hook(conn_.handle(), &SoleCommitWitness::on_commit, this);
}

SoleCommitWitness::~SoleCommitWitness() {
  checkpoint_if_due();
  // Gives the connection back SQLite's own automatic checkpoint.
  sqlite3_wal_autocheckpoint(conn_.handle(), checkpoint_frames_);
}

int SoleCommitWitness::on_commit(void* self, sqlite3* /*db*/, const char* /*name*/, int frames) {
  auto& witness = *static_cast<SoleCommitWitness*>(self);
  // The stamps are taken before the checkpoint, so readers learn of the
  // move as soon as they can see the commit; the checkpoint of a witnessed
  // transaction waits until its caller told them.
  witness.move_ = witness.sole_move(frames);
  if (witness.checkpoint_frames_ > 0 && frames >= witness.checkpoint_frames_) {
    witness.checkpoint_due_ = true;
    if (!witness.awaiting_committed_) witness.checkpoint_if_due();
  }
  return SQLITE_OK;
}

void SoleCommitWitness::checkpoint_if_due() {
  if (!std::exchange(checkpoint_due_, false)) return;
  sqlite3_wal_checkpoint(conn_.handle(), "main");
}

void SoleCommitWitness::began() {
  before_.reset();
  salts_before_.reset();
  move_.reset();
  afresh_ = false;
  awaiting_committed_ = true;
  const std::optional<detail::WalState> wal = wal_state_of(conn_);
  if (!wal) return;
  salts_before_ = wal->salts();
  version_before_ = data_version(conn_);
  before_ = committed_state_stamp(conn_);
}

std::optional<SoleCommitWitness::StampMove> SoleCommitWitness::sole_move(int commit_frames) {
  const std::optional<std::string> before = std::exchange(before_, std::nullopt);
  if (!before || commit_frames <= 0) return std::nullopt;
  const std::optional<detail::WalState> first = wal_state_of(conn_);
  if (!salts_before_ || !first || first->salts() != salts_before_) {
    // The log was begun afresh, by this commit or one after it: the
    // connection's count of other commits tells which, once this is done.
    afresh_ = true;
    return StampMove{*before, committed_state_stamp(conn_)};
  }
  // The log ends with this commit's last frame under the salts it began
  // with, before and after the stamp is read: no commit came in between.
  const auto ends_with_this_commit = [&](const std::optional<detail::WalState>& wal) {
    return wal && wal->salts() == salts_before_ && wal->frames == commit_frames;
  };
  if (!ends_with_this_commit(first)) return std::nullopt;
  std::string after = committed_state_stamp(conn_);
  const std::optional<detail::WalState> second = wal_state_of(conn_);
  if (!ends_with_this_commit(second) || second->last_frame != first->last_frame) {
    return std::nullopt;
  }
  return StampMove{*before, std::move(after)};
}

std::optional<SoleCommitWitness::StampMove> SoleCommitWitness::committed() {
  before_.reset();
  awaiting_committed_ = false;
  std::optional<StampMove> move = std::exchange(move_, std::nullopt);
  if (move && std::exchange(afresh_, false) && data_version(conn_) != version_before_) {
    return std::nullopt;  // another connection committed since began()
  }
  return move;
}

}  // namespace zelvo::db
