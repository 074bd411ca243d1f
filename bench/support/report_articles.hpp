#pragma once
// Generated threat-report prose for the benchmarks: sentences of report
// words with an indicator every third sentence (addresses, digests and
// links, fanged and defanged, with random values) and page furniture
// (links of the site itself) every fourth. The same generator state gives
// the same text.

#include <cstddef>
#include <random>
#include <string>

namespace zelvo::bench {

// One indicator that is stored, in one of the forms articles use.
std::string report_indicator(std::mt19937& random);

// An article of about `bytes`; `indicators` grows by the indicators written.
std::string report_article(std::mt19937& random, std::size_t bytes, std::size_t& indicators);

}  // namespace zelvo::bench
