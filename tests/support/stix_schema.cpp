/*
 * Runs the Python checker from the source tree, passing the script, the schema folder and then
 * each bundle path as arguments.
 */
#include "support/stix_schema.hpp"

#include <string>

namespace zelvo::test {

RunResult check_stix_bundles(const std::vector<std::filesystem::path>& bundles) {
  const std::filesystem::path source(ZELVO_SOURCE_DIR);
  // The child's whole environment is these two entries; nothing comes from the test's own.
  ProcessSpec spec{.program = "/usr/bin/python3",
                   .args = {(source / "tests/support/stix_schema_check.py").string(),
                            (source / "tests/data/stix2-json-schemas/schemas").string()},
                   .work_dir = source,
                   .env = {"LANG=C.UTF-8", "PYTHONDONTWRITEBYTECODE=1"}};
  for (const auto& bundle : bundles) spec.args.push_back(bundle.string());
  return run_process(spec);
}

}  // namespace zelvo::test
