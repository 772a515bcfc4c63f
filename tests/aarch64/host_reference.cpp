// The per-column reference's counts of the eight views, written raw (uint32, view after view)
// to the file named. The cross build makes this with the host's compiler: the reference is
// plain binary64 without contraction, so the host computes the counts the target would, in a
// second rather than minutes under the emulator.
#include <cstdio>

#include "tests/reference/escape_reference.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    bool written = true;
    for (int view = 0; view < kViewCount; ++view) {
        const auto counts = reference::view_counts(reference::Rule::PerColumn, kViewTable[view]);
        written = written && std::fwrite(counts.data(), sizeof counts[0], counts.size(), out) == counts.size();
    }
    return std::fclose(out) == 0 && written ? 0 : 1;
}
