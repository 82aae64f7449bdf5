// Progress printing shared by the examples: one line per percent step, in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace example {

struct Progress {
    std::atomic<int> last_percent{-1};
};

// A TransferProgressCallback; user_data is the Progress.
inline void OnProgress(uint64_t transferred, uint64_t total, void* user_data) {
    auto* progress = static_cast<Progress*>(user_data);
    if (total == 0) return;
    int percent = static_cast<int>(transferred * 100 / total);
    // Values come one call at a time and never decrease: each step is printed once.
    if (percent <= progress->last_percent.load()) return;
    progress->last_percent = percent;
    std::printf("progress %d%% (%llu of %llu bytes)\n", percent,
                static_cast<unsigned long long>(transferred),
                static_cast<unsigned long long>(total));
}

}  // namespace example
