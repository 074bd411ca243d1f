#pragma once
// The rows of an IOC file written with semicolons, as spreadsheets write CSV
// in many locales: "type;value", or "value;type". A value may hold semicolons
// of its own ("https://evil.example/a?b=1;c=2"), so a row is split only as
// far as its fields need: at the first semicolon after a type written first,
// at the last before a type written last, and, under a header that names
// more columns ("type;value;comment"), at the semicolons those columns need,
// the value keeping every other one.
//
//   typed_semicolon_row("url;https://evil.example/a?b=1;c=2")
//     ->  {.type = "url", .value = "https://evil.example/a?b=1;c=2"}

#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>

namespace zelvo::ingest::detail {

// The type and value fields of a row, as written (quotes included), trimmed.
struct SemicolonFields {
  std::string_view type;
  std::string_view value;
  bool type_first = true;
};

// Whether a field (trimmed, without its quotes, in any case) is one of the
// type names of the import or "other".
bool names_ioc_type(std::string_view field);

// `line` without the blanks and the empty fields at its end ("ip;1.2.3.4;"
// is "ip;1.2.3.4").
std::string_view without_trailing_semicolons(std::string_view line);

// The row a line reads as on its own: a type name written first, the rest
// of the line its value, or a type name written last, the line before it
// the value. Nothing when neither end names a type (a value that holds a
// semicolon, "https://evil.example/a;sid=1"), or when the line holds no
// semicolon or a quote that is not closed.
std::optional<SemicolonFields> typed_semicolon_row(std::string_view line);

// The columns a header line names: a "type" and a "value" column (in any
// case, in either order) and any others ("comment").
struct SemicolonHeader {
  std::size_t type = 0;
  std::size_t value = 1;
  std::size_t columns = 2;
};
std::optional<SemicolonHeader> semicolon_header(std::string_view line);

// The fields of a row under `header`: its type and value columns, where the
// value, unless quoted, takes every semicolon the header's columns do not
// need. Or why the
// row cannot be read (a quoted field not closed, text after a closing quote).
std::variant<SemicolonFields, std::string_view> fields_under_header(std::string_view line,
                                                                    const SemicolonHeader& header);

}  // namespace zelvo::ingest::detail
