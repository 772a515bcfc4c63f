#pragma once

#include <cstdint>

// The bursts of work and the idle gaps between them under --load bursty, drawn from one seed
// by SplitMix64, so that a seed gives the same sequence on every machine and build.
class LoadGaps {
public:
    explicit LoadGaps(std::uint64_t seed) : state_(seed) {}
    // How long the next burst works before its gap (at least one view), 1 to 1000 ms.
    std::uint32_t next_burst_ms() { return 1 + static_cast<std::uint32_t>(next() % 1000); }
    // How long the next gap idles, 1 to 1000 ms.
    std::uint32_t next_gap_ms() { return 1 + static_cast<std::uint32_t>(next() % 1000); }

private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};
