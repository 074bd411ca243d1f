#pragma once
// Errors travel as exceptions. A step that adds meaning wraps the cause with
// std::throw_with_nested; only the program entry renders the chain.

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvo {

// The messages of an error chain, outermost first, down to the root cause.
std::vector<std::string> error_chain(const std::exception& error);

// The chain on one line: its messages, outermost first, joined with ": "
// (for report lines that carry an error and its cause).
std::string error_summary(const std::exception& error);

// The rendering printed after "Error: ": the outermost message, then for an
// error with causes an empty line, "Caused by:" and one line per cause (a
// single cause indented by four spaces, several numbered from 0 in a field of
// five characters followed by ": "). Continuation lines of a multi-line
// message are indented by seven spaces when numbered, four when not.
std::string render_error(const std::exception& error);

// Runs `step`; any exception it throws is wrapped with `context` as the new
// outermost message.
template <class Step>
decltype(auto) with_context(std::string_view context, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (...) {
    std::throw_with_nested(std::runtime_error(std::string(context)));
  }
}

}  // namespace zelvo
