#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/kernel_table.h"
#include "run/session/instruction_set.h"

// For the tests that run one body over the kernel table: the entry's name in test names and
// failure messages.
inline void PrintTo(const KernelEntry& entry, std::ostream* out) { *out << entry.name; }

// A test of a kernel this processor cannot run skips instead of dying on its first instruction.
#define SKIP_UNLESS_PROCESSOR_RUNS(entry)                                              \
    if (!processor_runs((entry).needs))                                                \
    GTEST_SKIP() << "this processor does not support " << instruction_set_name((entry).needs)

inline std::string kernel_test_name(const testing::TestParamInfo<KernelEntry>& info) { return info.param.name; }
