/*
 * Lists the pass totals that differ from the expected one; the array form hands a run's passes to
 * the span form, numbered from 1.
 */
#include "run/drive/result_check.h"

std::vector<PassMismatch> check_pass_totals(std::span<const std::uint32_t> pass_totals,
                                            std::uint32_t expected_pass_total, int first_pass) {
    std::vector<PassMismatch> mismatches;
    for (std::size_t i = 0; i < pass_totals.size(); ++i) {
        // With first_pass 4, a differing total at index 1 is reported as pass 5.
        if (pass_totals[i] != expected_pass_total)
            mismatches.push_back(PassMismatch{first_pass + static_cast<int>(i), pass_totals[i], expected_pass_total});
    }
    return mismatches;
}

std::vector<PassMismatch> check_pass_totals(const std::array<std::uint32_t, kPassCount>& pass_totals,
                                            std::uint32_t expected_pass_total) {
    return check_pass_totals(std::span<const std::uint32_t>(pass_totals), expected_pass_total, 1);
}
