#pragma once

#include <string>

// stdout carries exactly the caption and the report line (or the --help or --version text);
// each failure to deliver it is said in one stderr line.

// Prints the caption and the report line; false, after one stderr line that says why, when
// they could not be written and flushed in full (a full disk, a closed pipe that does not end
// the program).
bool print_report(const char* program, const char* caption, const char* report_text);
// Prints one line (--health-check's status), as print_report does its two.
bool print_line(const char* program, const std::string& line);
// Closes stdout, which nothing writes to afterwards; false, after one stderr line, when what
// was written to it could not be delivered.
bool close_stdout(const char* program);
// Writes the whole of stdout (the --help or --version text) and closes it; false, after one
// stderr line, when the text did not reach its reader.
bool print_text(const char* program, const std::string& text);
