#pragma once
// The smoke run of a benchmark program. The suite runs every benchmark
// program once with ZELVO_BENCH_SMOKE=1 so that a broken benchmark fails it:
// every case's code path and its result checks run once, over fixtures small
// enough for a sanitizer build on a busy machine, and no target on time,
// rate or memory is checked (those figures mean nothing there). Without the
// variable (by hand, bench/fresh_process.sh, bench/compare_builds.sh) every
// case keeps its full sizes and its targets.

namespace zelvo::bench {

// Whether this process is the suite's smoke run; read once.
bool smoke_run();

// `full` in a real run, `smoke` in the smoke run: the one way a benchmark
// scales a fixture size or a fixed iteration count down.
template <class T>
T sized(T full, T smoke) {
  return smoke_run() ? smoke : full;
}

}  // namespace zelvo::bench
