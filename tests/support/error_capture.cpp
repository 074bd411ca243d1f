/*
 * Runs a step inside try and turns any std::exception it throws into the message chain from
 * error_chain.
 */
#include "support/error_capture.hpp"

#include "common/core/errors.hpp"

namespace zelvo::testing {

std::vector<std::string> chain_of_error(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    return error_chain(error);
  }
  return {"no error"};
}

std::string message_of_error(const std::function<void()>& step) {
  // When nothing is thrown, the one-entry {"no error"} makes front() return that marker.
  return chain_of_error(step).front();
}

}  // namespace zelvo::testing
