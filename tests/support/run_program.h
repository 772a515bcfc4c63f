#pragma once

#include <string>
#include <vector>

// Runs a program to its end and collects what it printed; stdin is /dev/null.
struct ProgramResult {
    int exit_code = -1;  // 128 + signal when a signal ended it
    std::string out;
    std::string err;
};

// `unset` names environment variables removed for the child; `set` holds "NAME=value" entries.
ProgramResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& unset = {},
                          const std::vector<std::string>& set = {});

bool program_on_path(const std::string& name);
