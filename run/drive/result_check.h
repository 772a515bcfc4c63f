#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "run/drive/run_shape.h"

// The workload and its arithmetic are fixed, so every pass of a build counts the same number
// of iterations on every x86-64 processor; a pass that counts otherwise marks a machine fault
// or a bug, never a score.
struct PassMismatch {
    int pass;  // counting from 1: 1..5 in a run
    std::uint32_t counted;
    std::uint32_t expected;
};

// Every pass whose total differs from the expected one, in pass order; empty when all agree.
// pass_totals[i] is the total of pass first_pass + i.
std::vector<PassMismatch> check_pass_totals(std::span<const std::uint32_t> pass_totals,
                                            std::uint32_t expected_pass_total, int first_pass);
// The five passes of a run.
std::vector<PassMismatch> check_pass_totals(const std::array<std::uint32_t, kPassCount>& pass_totals,
                                            std::uint32_t expected_pass_total);
