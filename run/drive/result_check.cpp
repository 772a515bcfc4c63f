#include "run/drive/result_check.h"

std::vector<PassMismatch> check_pass_totals(const std::array<std::uint32_t, kPassCount>& pass_totals,
                                            std::uint32_t expected_pass_total) {
    std::vector<PassMismatch> mismatches;
    for (std::size_t pass = 0; pass < pass_totals.size(); ++pass) {
        if (pass_totals[pass] != expected_pass_total)
            mismatches.push_back(PassMismatch{static_cast<int>(pass) + 1, pass_totals[pass], expected_pass_total});
    }
    return mismatches;
}
