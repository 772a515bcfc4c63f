#pragma once

#include "run/result/session_facts.h"
#include "run/texts/exit_codes.h"

struct ExitStatus {
    int code;
    const char* verdict;  // the summary line's last words
};

// What a session ends with. A series without a valid score says so first (3, 4, 5); a verified
// one whose report did not reach stdout's reader is not a success (6); one that verified but
// lost its display says only that (7). The verdict speaks of the counts alone.
ExitStatus exit_status(const SessionResult& result);

// The code once a result (the report or the record) could not be written: 6, unless the code
// already says the score is not valid or missing (3, 4, 5).
int after_delivery_failure(int code);
