// Timing for the benchmarks: the median of repeated runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace borvane::testing {

// The middle sample (the upper of the two middle ones for an even count).
inline double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Milliseconds `run` takes: the median of `rounds` timed runs after one
// untimed run that warms the caches.
template <typename Run>
double median_ms(Run&& run, int rounds = 7) {
    std::vector<double> times;
    run();
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return median(std::move(times));
}

}  // namespace borvane::testing
