// Fuzz target: the WHATWG URL parser, alone and against a base, with every
// getter read back.

#include "common/url/url.hpp"

#include "fuzz_input.hpp"

namespace {

void read_parts(const zelvo::Url& url) {
  (void)url.origin();
  (void)url.host();
  (void)url.host_kind();
  (void)url.domain();
  (void)url.host_and_port();
  (void)url.query();
  (void)url.fragment();
  (void)url.search();
  (void)url.hash();
  // A parsed URL's serialisation parses again.
  if (!zelvo::Url::parse(url.href())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const zelvo::Url base =
      *zelvo::Url::parse("https://user:pw@example.com:8080/a/b/c?q=1#frag");
  const std::string_view input = zelvo::fuzz::as_text(data, size);
  if (const auto url = zelvo::Url::parse(input)) read_parts(*url);
  if (const auto url = zelvo::Url::parse(input, &base)) read_parts(*url);
  return 0;
}
