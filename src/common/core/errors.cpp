/*
 * Flattens a chain of exceptions nested with std::throw_with_nested into their messages, outermost
 * first, and formats that list either joined on one line or as a "Caused by:" block. Both
 * formatters read the chain through error_chain, which recurses through collect once per nested
 * cause.
 */
#include "common/core/errors.hpp"

#include <fmt/format.h>

namespace zelvo {
namespace {

void collect(const std::exception& error, std::vector<std::string>& out) {
  out.emplace_back(error.what());
  // A nested_exception made outside a handler holds no cause, and rethrowing
  // it would terminate the process.
  const auto* nested = dynamic_cast<const std::nested_exception*>(&error);
  if (nested == nullptr || nested->nested_ptr() == nullptr) return;
  try {
    nested->rethrow_nested();
  } catch (const std::exception& cause) {
    collect(cause, out);
  } catch (...) {
    // A cause that is no std::exception has no message to read, so a fixed text stands for it and
    // the walk ends.
    out.emplace_back("unknown error");
  }
}

// Appends `message`, indenting every line after the first by `indent`.
void append_indented(std::string& out, std::string_view message, std::string_view indent) {
  for (char c : message) {
    out += c;
    if (c == '\n') out += indent;
  }
}

}  // namespace

std::vector<std::string> error_chain(const std::exception& error) {
  std::vector<std::string> chain;
  collect(error, chain);
  return chain;
}

std::string error_summary(const std::exception& error) {
  std::string out;
  for (const std::string& message : error_chain(error)) {
    if (!out.empty()) out += ": ";
    out += message;
  }
  return out;
}

std::string render_error(const std::exception& error) {
  const auto chain = error_chain(error);
  std::string out;
  // front() always exists, because collect pushes the outermost message before looking for causes.
  append_indented(out, chain.front(), "");
  if (chain.size() == 1) return out;
  out += "\n\nCaused by:";
  if (chain.size() == 2) {
    out += "\n    ";
    append_indented(out, chain[1], "    ");
    return out;
  }
  for (std::size_t i = 1; i < chain.size(); ++i) {
    // Index 1 gives "\n    0: ", the cause number right-aligned in five columns, so the
    // seven-space indent of continuation lines lines up with the message text.
    out += fmt::format("\n{:>5}: ", i - 1);
    append_indented(out, chain[i], "       ");
  }
  return out;
}

}  // namespace zelvo
