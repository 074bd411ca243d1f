#include "cli/run_cli.hpp"

#include <exception>
#include <variant>

#include "cli/dispatch.hpp"
#include "cli/run_context.hpp"

namespace zelvo::cli {

namespace {

// The server follows the file its path names (a database restored under
// it is served); every other command works on the database it began with.
bool follows_the_path(const Cli& cli) { return std::holds_alternative<TaxiiServe>(cli.command); }

}  // namespace

// A database moved or removed while the command ran ends the run with that
// news, whatever else the command came to: its rows stored until then are in
// the moved file, and the file at the path (if any) is another.
void run_cli(Cli& cli) {
  RunContext ctx(std::move(cli));
  if (follows_the_path(ctx.cli)) {
    // It holds only the file it serves from: a connection kept here to the
    // same file would keep that file's log and index at the path after it
    // was replaced there.
    ctx.conn.close();
    ctx.first_conn.close();
    return dispatch(ctx);
  }
  try {
    dispatch(ctx);
  } catch (...) {
    if (db::database_moved(ctx.first_conn)) {
      std::throw_with_nested(db::moved_database_error(ctx.first_conn));
    }
    throw;
  }
  db::check_database_in_place(ctx.first_conn);
}

}  // namespace zelvo::cli
