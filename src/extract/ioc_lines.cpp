#include "extract/ioc_lines.hpp"

#include <algorithm>
#include <array>
#include <sstream>
#include <variant>

#include "common/regex/regex.hpp"
#include "common/text/ascii.hpp"
#include "common/text/text.hpp"
#include "extract/ipv4_text.hpp"
#include "extract/list_records.hpp"
#include "extract/refang.hpp"

namespace zelvo::extract {

namespace {

constexpr std::array<std::string_view, 8> kIocTypeNames = {
    "domain", "ip", "url", "md5", "sha1", "sha256", "email", "cve",
};

const Regex& ioc_ipv4_re() {
  static const Regex re(R"(^\d{1,3}(\.\d{1,3}){3}$)");
  return re;
}

const Regex& ioc_url_re() {
  static const Regex re(R"((?i)^(https?|ftp)://[^\s/$.?#].[^\s]*$)");
  return re;
}

const Regex& ioc_email_re() {
  static const Regex re(R"((?i)^[A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,}$)");
  return re;
}

const Regex& ioc_cve_re() {
  static const Regex re(R"((?i)^CVE-\d{4}-\d{4,7}$)");
  return re;
}

const Regex& ioc_domain_re() {
  static const Regex re(R"((?i)^[a-z0-9][a-z0-9\-\.]+\.[a-z]{2,}$)");
  return re;
}

const Regex& ioc_hex_re() {
  static const Regex re(R"((?i)^[0-9a-f]+$)");
  return re;
}

// The type name written after the comma, if it is one of the eight in any
// case. Comparing ASCII letters case-insensitively is exact here: the only
// non-ASCII character that lower-cases to an ASCII letter is the Kelvin sign,
// and no type name holds a "k".
std::optional<std::string_view> explicit_type(std::string_view written) {
  for (std::string_view name : kIocTypeNames) {
    if (ascii::iequals(written, name)) return name;
  }
  return std::nullopt;
}

// The fields of a CSV line (csv_field_end, csv_field_text), or why it cannot
// be read: a quote not closed, or text after a closing quote.
std::variant<std::vector<std::string>, std::string_view> csv_fields(std::string_view line) {
  std::vector<std::string> fields;
  for (std::size_t start = 0;;) {
    const auto end = csv_field_end(line, start);
    if (const auto* why = std::get_if<std::string_view>(&end)) return *why;
    const std::size_t stop = std::get<std::size_t>(end);
    fields.push_back(csv_field_text(text::trim(line.substr(start, stop - start))));
    if (stop == line.size()) return fields;
    start = stop + 1;
  }
}

// Why a record whose quotes join lines, not a comment, cannot be read as
// CSV, if it cannot. A one-line record is read alone or gives nothing, as any
// line that is no indicator; one of several lines takes them all with it.
std::optional<std::string_view> unreadable_quotes(const ListRecord& record) {
  const std::string_view trimmed = text::trim(record.text);
  if (record.first_line == record.last_line || trimmed.starts_with('#')) return std::nullopt;
  const auto fields = csv_fields(trimmed);
  if (const auto* why = std::get_if<std::string_view>(&fields)) return *why;
  return std::nullopt;
}

// A value of the type written after it, when that is one of the eight names.
std::optional<ParsedIoc> typed_value(std::string_view written_value,
                                     std::string_view written_type) {
  const std::string_view value = text::trim(written_value);
  const std::optional<std::string_view> type = explicit_type(text::trim(written_type));
  if (value.empty() || !type) return std::nullopt;
  return ParsedIoc{refang_indicator(value), std::string(value), std::string(*type)};
}

// The "value, type" form: exactly two comma-separated parts, the first not
// empty after trimming, the second a type name. A line with double quotes is
// read as CSV: "\"https://a.example/a,b\",url".
std::optional<ParsedIoc> classify_explicit(std::string_view line) {
  if (line.find('"') != std::string_view::npos) {
    const auto read = csv_fields(line);
    const auto* fields = std::get_if<std::vector<std::string>>(&read);
    if (fields == nullptr || fields->size() != 2) return std::nullopt;
    return typed_value((*fields)[0], (*fields)[1]);
  }
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos || line.find(',', comma + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return typed_value(line.substr(0, comma), line.substr(comma + 1));
}

std::optional<std::string_view> digest_type(std::size_t length) {
  switch (length) {
    case 32:
      return "md5";
    case 40:
      return "sha1";
    case 64:
      return "sha256";
    default:
      return std::nullopt;
  }
}

// The type of a refanged line by its shape, tested in order of precedence.
std::optional<std::string_view> shape_type(std::string_view value) {
  if (ioc_ipv4_re().is_match(value) && parse_dotted_quad(value, LeadingZeros::Allowed)) {
    return "ip";
  }
  if (ioc_url_re().is_match(value)) return "url";
  if (ioc_email_re().is_match(value)) return "email";
  if (ioc_cve_re().is_match(value)) return "cve";
  if (ioc_domain_re().is_match(value)) return "domain";
  if (ioc_hex_re().is_match(value)) return digest_type(value.size());
  return std::nullopt;
}

}  // namespace

std::optional<ParsedIoc> classify_ioc_line(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  if (std::optional<ParsedIoc> explicit_form = classify_explicit(trimmed)) return explicit_form;
  std::string value = refang_indicator(trimmed);
  const std::optional<std::string_view> type = shape_type(value);
  if (!type) return std::nullopt;
  return ParsedIoc{std::move(value), std::string(trimmed), std::string(*type)};
}

std::vector<ParsedIoc> parse_ioc_lines(std::string_view text, const SkipReporter& skips) {
  std::vector<ParsedIoc> parsed;
  for (const ListRecord& record : list_records(text)) {
    if (std::optional<ParsedIoc> ioc = classify_ioc_line(record.text)) {
      parsed.push_back(std::move(*ioc));
    } else if (const std::optional<std::string_view> why = unreadable_quotes(record)) {
      report_unreadable_record(skips, record, *why);
    }
  }
  return parsed;
}

std::vector<ParsedIoc> parse_ioc_lines(std::string_view text) {
  std::ostringstream unread;
  return parse_ioc_lines(text, SkipReporter(unread));
}

}  // namespace zelvo::extract
