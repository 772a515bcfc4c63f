// Writes core/row_counts.cpp on stdout: the per-row counts of both rules from the reference.
#include <cstdio>

#include "tests/reference/row_counts_source.h"

int main() {
    const std::string text = reference::row_counts_source(reference::row_counts_of(ReferenceRule::PerColumn),
                                                          reference::row_counts_of(ReferenceRule::SixLane));
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
