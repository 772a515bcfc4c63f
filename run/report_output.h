#pragma once

#include <string>
#include <vector>

#include "run/result_check.h"
#include "run/run_outcome.h"

// What a run tells its reader, whatever display it had. stdout carries exactly the caption and
// the report line; stderr the result check and the one summary line.
void print_report(const char* caption, const char* report_text);

// One line per pass that counted otherwise, and one that says the score is not valid.
void print_result_check(const char* program, const std::vector<PassMismatch>& mismatches);

// The one stderr line that says what the run did, on what, and whether its counts were verified.
std::string run_summary(const char* program, const RunOutcome& outcome, const std::string& verdict);
