#include "desktop/exports/rule_export.hpp"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "desktop/data/rule_bundles.hpp"
#include "desktop/jobs/database_access.hpp"

namespace zelvo::desktop {
namespace {

struct RuleExport {
  const char* label;      // "YARA"
  const char* prefix;     // of the export folder's name
  const char* subfolder;  // of the rule files
  const char* extension;  // of the rule files
  std::filesystem::path (*write)(db::Connection&, const std::filesystem::path&);
};

const RuleExport& rule_export(RuleKind kind) {
  static const RuleExport kYara{"YARA", "yara_", "yara", ".yar", export_yara_bundle};
  static const RuleExport kSnort{"SNORT", "snort_", "snort", ".rules", export_snort_bundle};
  return kind == RuleKind::Yara ? kYara : kSnort;
}

}  // namespace

std::filesystem::path rule_export_folder(RuleKind kind, UtcTime now) {
  return std::filesystem::path("exports") /
         (rule_export(kind).prefix + format_utc(now, "%Y%m%d_%H%M%S"));
}

std::size_t count_files_with_extension(const std::filesystem::path& folder,
                                       std::string_view extension) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  std::size_t count = 0;
  for (const auto& entry : entries) {
    if (entry.path().extension() == extension) ++count;
  }
  return count;
}

void export_rules(ConsoleApp& app, RuleKind kind, UtcTime now, const Opener& open_folder) {
  const RuleExport& rules = rule_export(kind);
  const std::string failed = std::string(rules.label) + " export failed: ";
  const auto folder = rule_export_folder(kind, now);
  // The write's own failure is its answer; what escapes is the open's.
  std::optional<std::string> write_failure;
  const auto write = [&](db::Connection& connection) {
    write_failure.reset();
    try {
      rules.write(connection, folder);
    } catch (const std::exception& error) {
      write_failure = error.what();
    }
  };
  try {
    // A database the console may not write is read as its every other read
    // of it is (database_access.hpp).
    if (app.read_only) {
      read_without_trace(app.db_path, write);
    } else {
      auto connection = db::Connection::open(app.db_path);
      write(connection);
    }
  } catch (const std::exception& error) {
    app.status = StatusLine::failure(failed + "DB open error: " + error.what());
    return;
  }
  if (write_failure) {
    app.status = StatusLine::failure(failed + *write_failure);
    return;
  }
  try {
    open_folder(folder.string());
  } catch (const std::exception&) {
    // The files are written; a folder that cannot be shown changes nothing.
  }
  const auto count = count_files_with_extension(folder / rules.subfolder, rules.extension);
  app.status = StatusLine::success("\u2714 " + std::string(rules.label) + " export completed (" +
                                   std::to_string(count) + " rules) : " + folder.string());
}

}  // namespace zelvo::desktop
