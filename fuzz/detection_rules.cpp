// Fuzz target: the rule finder (YARA, Sigma and Snort rules in article text)
// and the indicators of rule text.

#include "extract/detection_rules.hpp"

#include "extract/rule_import.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zelvo::fuzz::as_text(data, size);
  (void)zelvo::extract::find_detection_artifacts(text);
  (void)zelvo::extract::scan_rule_text_iocs(text);
  return 0;
}
