#pragma once
// Handlers of ioc-add and ioc-import: IOC list lines (a value given on the
// command line, or the lines of a file) stored for one existing item. Their
// messages go to standard error; standard output stays empty. The item id is
// required by the command line itself.

#include "cli/cli_model.hpp"
#include "common/core/line_writer.hpp"
#include "common/db/database.hpp"
#include "common/time/time_text.hpp"

namespace zelvo::cli {

// The line is VALUE, or "VALUE, TYPE" when a TYPE that is not blank is given.
// Prints "No valid IOC found in input." or "Inserted <n> IOC(s) for item_id=<id>".
void run_ioc_add(db::Connection& conn, const IocAdd& command, UtcTime now, LineWriter& err);

// Prints "No valid IOCs found in file <FILE>" or
// "Inserted <n> IOC(s) from <FILE> for item_id=<id>". A file that cannot be
// read, or is not UTF-8 text, ends the run with the read error.
void run_ioc_import(db::Connection& conn, const IocImport& command, UtcTime now, LineWriter& err);

}  // namespace zelvo::cli
