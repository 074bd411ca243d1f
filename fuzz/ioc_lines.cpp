// Fuzz target: IOC list lines (one indicator per line, defanged forms
// included), as read from downloaded lists.

#include "extract/ioc_lines.hpp"

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)zelvo::extract::parse_ioc_lines(zelvo::fuzz::as_text(data, size));
  return 0;
}
