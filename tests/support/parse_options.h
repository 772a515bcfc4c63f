#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "run/session/options.h"

// The command line of a program "bench-x" of the given run design, by default on a machine whose
// process may use 15 processors.
inline constexpr int kProcessors = 15;

inline ParsedCommandLine parse(std::vector<std::string> arguments, RunDesign design = RunDesign::WorkersPerView,
                               int processors = kProcessors) {
    arguments.insert(arguments.begin(), "bench-x");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), "bench-x", "1.2.3", processors, design);
}

// A command line that must be refused, and a part of the line that says why.
struct Refusal {
    std::vector<std::string> arguments;
    const char* says;
};

// Each refusal is one line on stderr that starts with the program's name and names what was
// wrong, nothing on stdout, no options, and exit code 2.
inline void expect_refused(std::span<const Refusal> cases) {
    for (const Refusal& c : cases) {
        const std::string label = ::testing::PrintToString(c.arguments);
        const ParsedCommandLine parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.options.has_value()) << label;
        EXPECT_EQ(parsed.exit_code, 2) << label;
        EXPECT_EQ(parsed.out, "") << label;
        EXPECT_EQ(parsed.err.rfind("bench-x: ", 0), 0u) << label << ": " << parsed.err;
        EXPECT_NE(parsed.err.find(c.says), std::string::npos) << label << ": " << parsed.err;
        EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << label << ": " << parsed.err;
        EXPECT_FALSE(parsed.err.empty() || parsed.err.back() != '\n') << label;
    }
}
