#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/kernel_table.h"

// For the tests that run one body over the kernel table: the entry's name in test names and
// failure messages.
inline void PrintTo(const KernelEntry& entry, std::ostream* out) { *out << entry.name; }

inline std::string kernel_test_name(const testing::TestParamInfo<KernelEntry>& info) { return info.param.name; }
