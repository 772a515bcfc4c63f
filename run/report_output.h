#pragma once

#include <string>
#include <vector>

#include "run/result_check.h"
#include "run/run_outcome.h"

// What a run tells its reader, whatever display it had. stdout carries exactly the caption and
// the report line; stderr the result check and the one summary line.

// Prints the caption and the report line; false, after one stderr line that says why, when
// they could not be written and flushed in full (a full disk, a closed pipe that does not end
// the program).
bool print_report(const char* program, const char* caption, const char* report_text);
// Closes stdout, which nothing writes to afterwards; false, after one stderr line, when what
// was written to it could not be delivered.
bool close_stdout(const char* program);
// Writes the whole of stdout (the --help or --version text) and closes it; false, after one
// stderr line, when the text did not reach its reader.
bool print_text(const char* program, const std::string& text);

// One line per pass that counted otherwise, and one that says the score is not valid.
void print_result_check(const char* program, const std::vector<PassMismatch>& mismatches);

// The stderr line that says the display went; the run went on without it. `report_written`
// tells whether the report is on stdout.
void print_display_lost(const char* program, bool report_written);

// The one stderr line that says what the run did, on what, and whether its counts were verified.
std::string run_summary(const char* program, const RunOutcome& outcome, const std::string& verdict);
