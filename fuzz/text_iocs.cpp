// Fuzz target: indicators in free text, after refanging, as article and tweet
// texts are read.

#include "extract/text_iocs.hpp"

#include <string>

#include "extract/refang.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string storage;
  const std::string_view text =
      zelvo::extract::refang_free_text(zelvo::fuzz::as_text(data, size), storage);
  for (const zelvo::extract::TextIoc& ioc : zelvo::extract::find_text_iocs(text)) {
    // Every value is a view into the searched text.
    if (ioc.value.data() < text.data() ||
        ioc.value.data() + ioc.value.size() > text.data() + text.size()) {
      __builtin_trap();
    }
  }
  return 0;
}
