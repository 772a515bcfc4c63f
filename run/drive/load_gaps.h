#pragma once

#include <cstdint>

// The bursts of work and the idle gaps between them under --load bursty and --load light,
// drawn from one seed by SplitMix64, so that a seed gives the same sequence on every machine and
// build.
class LoadGaps {
public:
    explicit LoadGaps(std::uint64_t seed) : state_(seed) {}
    // Worker j's own sequence under --load light: worker 0's is the seed's, the others' start
    // from a mixed state, since seeds one apart would give streams one draw apart.
    static LoadGaps of_worker(std::uint64_t seed, int worker) {
        return LoadGaps(worker == 0 ? seed : mix(seed + 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(worker)));
    }
    // A resumed run's part (from 1) draws from a seed of its own: where the earlier part's
    // sequence stood at the stop is not journaled, and the run's seed again would repeat its gaps.
    static std::uint64_t part_seed(std::uint64_t seed, std::uint64_t part) {
        return part == 0 ? seed : mix(seed ^ mix(0xd1b54a32d192ed03ull * part));
    }
    // How long the next burst works before its gap (at least one view), 1 to 1000 ms.
    std::uint32_t next_burst_ms() { return 1 + static_cast<std::uint32_t>(next() % 1000); }
    // How long the next gap idles, 1 to 1000 ms.
    std::uint32_t next_gap_ms() { return 1 + static_cast<std::uint32_t>(next() % 1000); }
    // --load light: the rows of the next burst, 1 to 4, and the gap after it, 1 to 100 ms.
    std::uint32_t next_light_rows() { return 1 + static_cast<std::uint32_t>(next() % 4); }
    std::uint32_t next_light_gap_ms() { return 1 + static_cast<std::uint32_t>(next() % 100); }

private:
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15ull); }
    std::uint64_t state_;
};
