/*
 * Gives the techniques window the ATT&CK technique lines of one item. With a writable database the
 * worker runs update_item_techniques: the update-techniques subcommand, then the item's rows in
 * item_techniques, then a parse of the program's output if the table has none, and finally
 * kNoTechniquesFound if both are empty. With a read-only database it runs stored_item_techniques,
 * which reads the table and falls back to kNoTechniquesFound. technique_line formats each line.
 * start_techniques_worker resets and opens the window before the job starts, and poll_techniques
 * puts the outcome into its list or error.
 */
#include "desktop/techniques/techniques_job.hpp"

#include <exception>
#include <utility>

#include "common/db/database.hpp"
#include "common/regex/regex.hpp"
#include "common/text/text.hpp"
#include "desktop/jobs/cli_runner.hpp"
#include "desktop/jobs/worker.hpp"

namespace zelvo::desktop {
namespace {

// Shared prefix of the read-back errors, for the opening and for the query.
constexpr const char* kReadBackFailed = "Mapped, but failed to read techniques from DB: ";

// For example, ("T1059", "Command and Scripting Interpreter") gives "T1059 Command and Scripting
// Interpreter", while ("T1059", "  ") gives only "T1059".
std::string technique_line(std::string_view id, std::string_view name) {
  if (text::trim(name).empty()) return std::string(id);
  return std::string(id) + " " + std::string(name);
}

TechniquesOutcome query_techniques(db::Connection& connection, std::int64_t item_id) {
  try {
    auto rows = connection.prepare(
        "SELECT technique_id, technique_name FROM item_techniques WHERE item_id = ?1 "
        "ORDER BY technique_id");
    rows.bind(1, item_id);
    TechniqueLines lines;
    while (rows.step()) {
      // Rows without a technique id are skipped.
      if (rows.is_null(0)) continue;
      lines.push_back(technique_line(rows.column_text(0), rows.column_text(1)));
    }
    return lines;
  } catch (const std::exception& error) {
    return JobError{kReadBackFailed + std::string("query techniques: ") + error.what()};
  }
}

TechniquesOutcome read_stored_techniques(const std::filesystem::path& database,
                                         std::int64_t item_id) {
  // An empty list until the callback sets it; a failure that read_back reports is returned
  // instead.
  TechniquesOutcome outcome = TechniqueLines{};
  const auto failed = read_back(database, kReadBackFailed, [&](db::Connection& connection) {
    outcome = query_techniques(connection, item_id);
  });
  if (failed) return *failed;
  return outcome;
}

}  // namespace

TechniqueLines techniques_in_output(std::string_view output) {
  // Group 1 is "T" with four digits and an optional dot and three digits, ending at a word
  // boundary; group 2 is the rest of the line. For example, "T1566.001 Spearphishing Attachment"
  // gives the id "T1566.001" and that name. Being static, it is built once.
  static const Regex kTechnique{R"((T\d{4}(?:\.\d{3})?)\b\s*(.*))"};
  TechniqueLines lines;
  while (!output.empty()) {
    const auto end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line is taken even without a closing newline, and then the loop ends.
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    line = text::trim(line);
    // Blank lines are skipped, and lines where the pattern finds no match add nothing.
    if (line.empty()) continue;
    if (const auto match = kTechnique.find(line)) {
      lines.push_back(technique_line(match->group(1), text::trim(match->group(2))));
    }
  }
  return lines;
}

TechniquesOutcome update_item_techniques(std::filesystem::path console_db, std::int64_t item_id,
                                         const CliLocator& where) {
  const auto target = resolve_cli_target(
      console_db, where, "Failed to resolve CLI path: ", "Failed to resolve DB path: ");
  if (const auto* error = std::get_if<JobError>(&target)) return *error;
  const auto& [program, database] = std::get<CliTarget>(target);

  const auto run = run_cli({.target = std::get<CliTarget>(target),
                            .args = {subcommand::kUpdateTechniques, std::to_string(item_id)},
                            .database_in_env = true});
  if (const auto* failed = std::get_if<NotStarted>(&run)) {
    return JobError{"Failed to spawn '" + program.string() + "': " + failed->reason};
  }
  const auto& done = std::get<platform::ChildResult>(run);
  if (done.status != 0) {
    // Unlike the summary and stats jobs, stdout comes before stderr here, each under its own
    // heading.
    return JobError{"update-techniques failed (exit: " + exit_status_text(done.status) +
                    ").\n--- stdout ---\n" + output_text(done.out) + "\n--- stderr ---\n" +
                    output_text(done.err)};
  }
  auto stored = read_stored_techniques(database, item_id);
  // A read-back error is returned as it is, with no fallback to the printed output.
  if (std::holds_alternative<JobError>(stored)) return stored;
  auto& lines = std::get<TechniqueLines>(stored);
  // The printed output is parsed only when the table has no row for the item.
  if (lines.empty()) lines = techniques_in_output(output_text(done.out));
  // So a success always has at least one line.
  if (lines.empty()) lines.emplace_back(kNoTechniquesFound);
  return stored;
}

TechniquesOutcome stored_item_techniques(const std::filesystem::path& database,
                                         std::int64_t item_id) {
  auto stored = read_stored_techniques(database, item_id);
  // The read-only path runs no program, so it has no output to parse; only the marker line fills
  // an empty list.
  if (auto* lines = std::get_if<TechniqueLines>(&stored); lines && lines->empty()) {
    lines->emplace_back(kNoTechniquesFound);
  }
  return stored;
}

void start_techniques_worker(ConsoleApp& app, std::int64_t item_id, FrameContext& frame) {
  // The window is reset and opened before the job starts, so it shows an empty list with the busy
  // line at once; the stats and summary jobs leave this to their callers.
  app.techniques.item_id = item_id;
  app.techniques.busy = true;
  app.techniques.error.reset();
  app.techniques.list.clear();
  app.techniques.open = true;
  // Replacing the receiver cuts off any earlier techniques job, so only this job's outcome reaches
  // the window.
  app.techniques.rx = start_worker<TechniquesOutcome>(
      "MITRE",
      [db = app.db_path, item_id, where = app.cli, read_only = app.read_only.has_value()] {
        // A database that cannot be written still shows what it stores.
        if (read_only) return stored_item_techniques(db, item_id);
        return update_item_techniques(db, item_id, where);
      },
      frame.wake);
  // Asks for another frame so the newly opened window is drawn.
  frame.request_frame();
}

PollResult poll_techniques(ConsoleApp& app) {
  return poll_job(
      app.techniques.rx,
      [&](JobOutcome<std::vector<std::string>> outcome) {
        // Busy is cleared whatever the outcome.
        app.techniques.busy = false;
        if (auto* error = std::get_if<JobError>(&outcome)) {
          // An error empties the list, so old lines never show beside it.
          app.techniques.list.clear();
          app.techniques.error = std::move(error->text);
          return;
        }
        app.techniques.list = std::get<std::vector<std::string>>(std::move(outcome));
        // A success clears any earlier error.
        app.techniques.error.reset();
      },
      [&] {
        // The worker ended without sending: the list is emptied and the disconnect text is shown
        // as the error.
        app.techniques.busy = false;
        app.techniques.list.clear();
        app.techniques.error = kTechniquesDisconnected;
      });
}

}  // namespace zelvo::desktop
