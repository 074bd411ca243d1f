// Linked into every benchmark program: the allocator settings the programs
// apply at start-up, applied before the benchmarks run, so each case
// measures what a run of the programs meets.

#include "common/platform/allocator_settings.hpp"

namespace {

[[maybe_unused]] const bool applied = zelvo::platform::apply_run_allocator_settings();

}  // namespace
