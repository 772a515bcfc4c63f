#pragma once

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
