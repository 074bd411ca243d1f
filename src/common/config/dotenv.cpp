/*
 * Reads a .env text line by line into name/value pairs and applies them to the process
 * environment. load_dotenv walks upwards from a start folder with find_dotenv and checks the
 * opened file's owner and mode with reason_to_distrust. It then feeds the text to parse_dotenv,
 * which hands each line to parse_line. parse_line strips an optional export prefix, reads the name
 * and lets parse_value choose the single-quoted, double-quoted or unquoted reader by the first
 * character. The first bad line ends parsing, but the variables before it are kept.
 */
#include "common/config/dotenv.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/core/environment.hpp"
#include "common/text/ascii.hpp"
#include "common/text/file_input.hpp"

namespace zelvo {
namespace {

namespace fs = std::filesystem;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs count as blanks, so a carriage return or other white space survives
// trimming; this is why parse_line drops a trailing one itself.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_name_start(char c) { return ascii::is_alpha(c) || c == '_'; }

// A dot is allowed inside a name but not at its start, so a.b is a name while .a makes the line
// bad.
bool is_name_char(char c) { return is_name_start(c) || ascii::is_digit(c) || c == '.'; }

// After a closing quote only blanks or a comment may follow.
bool only_comment_left(std::string_view rest) {
  rest = trim_blanks(rest);
  return rest.empty() || rest.front() == '#';
}

std::optional<char> unescape(char c) {
  switch (c) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case '\\':
    case '"':
    case '$':
      return c;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> single_quoted(std::string_view text) {
  // The search starts at index 1 to skip the opening quote. Nothing inside is escaped, so 'it''s'
  // closes at index 3, leaves 's' behind, and the whole line is bad.
  const std::size_t close = text.find('\'', 1);
  if (close == std::string_view::npos || !only_comment_left(text.substr(close + 1))) {
    return std::nullopt;
  }
  return std::string(text.substr(1, close - 1));
}

std::optional<std::string> double_quoted(std::string_view text) {
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // A closing quote followed by anything but blanks or a comment, as in "a" b, makes the value
      // invalid.
      if (!only_comment_left(text.substr(i + 1))) return std::nullopt;
      return value;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, and an escape that unescape() does
    // not know, such as \x, is refused the same way.
    if (++i == text.size()) return std::nullopt;
    const auto escaped = unescape(text[i]);
    if (!escaped) return std::nullopt;
    value += *escaped;
  }
  return std::nullopt;  // no closing quote
}

std::string unquoted(std::string_view text) {
  // A value that starts with # is all comment, so KEY=#x gives the empty value.
  if (!text.empty() && text.front() == '#') return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    // A # starts a comment only after a blank. In KEY=abc # note, the text "abc # note" is cut at
    // index 4 to "abc " and trimmed to "abc", while a#b stays whole.
    if (text[i] == '#' && is_blank(text[i - 1])) {
      text = text.substr(0, i);
      break;
    }
  }
  return std::string(trim_blanks(text));
}

std::optional<std::string> parse_value(std::string_view text) {
  if (!text.empty() && text.front() == '\'') return single_quoted(text);
  if (!text.empty() && text.front() == '"') return double_quoted(text);
  return unquoted(text);
}

enum class LineKind { kSkip, kVariable, kBad };

LineKind parse_line(std::string_view line, DotenvVariable& out) {
  // Dropping one trailing carriage return lets CRLF files parse. A NUL anywhere makes the line
  // bad, and so hides the rest of the file.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find('\0') != std::string_view::npos) return LineKind::kBad;
  line = trim_blanks(line);
  if (line.empty() || line.front() == '#') return LineKind::kSkip;
  // Requiring size > 7 and a blank at index 6 makes export a prefix only when something follows
  // it, so export=1 still parses as a variable named export.
  if (line.size() > 7 && line.substr(0, 6) == "export" && is_blank(line[6])) {
    line = trim_blanks(line.substr(7));
  }
  if (line.empty() || !is_name_start(line.front())) return LineKind::kBad;
  std::size_t end = 1;
  while (end < line.size() && is_name_char(line[end])) ++end;
  const std::string_view name = line.substr(0, end);
  const std::string_view rest = trim_blanks(line.substr(end));
  // Blanks between the name and = are allowed because rest was trimmed; a name with no = after it
  // is a bad line.
  if (rest.empty() || rest.front() != '=') return LineKind::kBad;
  auto value = parse_value(trim_blanks(rest.substr(1)));
  if (!value) return LineKind::kBad;
  out = DotenvVariable{std::string(name), std::move(*value)};
  return LineKind::kVariable;
}

std::optional<fs::path> find_dotenv(const fs::path& start_folder) {
  std::error_code ec;
  fs::path folder = fs::absolute(start_folder, ec);
  if (ec) return std::nullopt;
  while (true) {
    const fs::path candidate = folder / ".env";
    const fs::file_status status = fs::status(candidate, ec);
    if (status.type() == fs::file_type::regular) return candidate;
    // A missing entry, or one that is no file, sends the search upwards;
    // any other failure ends it.
    if (ec && status.type() != fs::file_type::not_found) return std::nullopt;
    const fs::path parent = folder.parent_path();
    // The root is its own parent, so the search ends once the root has been checked.
    if (parent == folder || parent.empty()) return std::nullopt;
    folder = parent;
  }
}

// Why a .env file may not be trusted, or nothing when it may.
std::optional<std::string> reason_to_distrust(const struct stat& status) {
  // Files owned by root pass along with the effective user's own. Masking with 07777 drops the
  // file-type bits, so a mode of 0664 is refused and reported as "mode 0664".
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    return "it belongs to another user (uid " + std::to_string(status.st_uid) + ")";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fmt::format("group or others may change it (mode {:04o})", status.st_mode & 07777);
  }
  return std::nullopt;
}

}  // namespace

std::vector<DotenvVariable> parse_dotenv(std::string_view text) {
  std::vector<DotenvVariable> variables;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    // The last line needs no line feed. A text ending in one adds no empty line, because the loop
    // stops on the empty remainder.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    DotenvVariable variable;
    const LineKind kind = parse_line(line, variable);
    // Breaking instead of skipping means one bad line hides every later variable, even valid ones.
    if (kind == LineKind::kBad) break;
    if (kind == LineKind::kVariable) variables.push_back(std::move(variable));
  }
  return variables;
}

DotenvLoad load_dotenv(const fs::path& start_folder, const SkipReporter& skips,
                       const EnvLookup& env) {
  DotenvLoad load;
  const SkipReporter env_skips = skips.with_prefix("[env] ");
  try {
    const auto path = find_dotenv(start_folder);
    if (!path) return load;
    InputFile file = InputFile::open(*path);
    if (const auto distrust = reason_to_distrust(file.status())) {
      env_skips.report("untrusted .env", "skipped " + path->string() + ": " + *distrust);
      return load;
    }
    for (const DotenvVariable& variable : parse_dotenv(file.read_all(kConfigFileLimit))) {
      // A name the lookup already answers is left alone and kept out of applied. overwrite 0 also
      // keeps any value already in the process environment, so a name repeated in the file keeps
      // its first value.
      if (env(variable.name.c_str())) continue;
      ::setenv(variable.name.c_str(), variable.value.c_str(), /*overwrite=*/0);
      load.applied.push_back(variable.name);
    }
    // file is set only after every variable is handled, so after an exception the result names no
    // file, though variables already set stay set.
    load.file = path;
  } catch (const FileRefused& refused) {
    env_skips.report("unusable .env", std::string("skipped: ") + refused.what());
  } catch (const std::exception&) {
    // An unreadable file is passed over, as if there were none.
  }
  return load;
}

}  // namespace zelvo
