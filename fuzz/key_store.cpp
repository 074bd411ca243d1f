// Fuzz target: the API-key file reader, its written form read back, and the
// stored key values opened as the command-line program opens them.

#include <cstdlib>

#include "common/secrets/decrypt/secrets_decode.hpp"
#include "common/secrets/secret_cfg.hpp"
#include "fuzz_input.hpp"
#include "scratch_folder.hpp"

namespace {

// The master key of the data protection lives in a folder of this run only.
class PrivateConfigHome {
 public:
  PrivateConfigHome() { setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1); }

 private:
  zelvo::fuzz::ScratchFolder folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PrivateConfigHome config_home;
  const auto cfg = zelvo::parse_secret_cfg(zelvo::fuzz::as_text(data, size));
  if (!cfg) return 0;
  // Whatever was read is written in a form that reads back the same.
  if (zelvo::parse_secret_cfg(zelvo::serialise_secret_cfg(*cfg)) != cfg) __builtin_trap();
  if (cfg->vt_api_key) (void)zelvo::stored_key_plaintext(*cfg->vt_api_key);
  if (cfg->urlhaus_api_key) (void)zelvo::stored_key_plaintext(*cfg->urlhaus_api_key);
  return 0;
}
