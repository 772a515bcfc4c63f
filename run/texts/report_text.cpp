/*
 * Words the report's caption and speed line, using integer arithmetic alone for the score.
 */
#include "run/texts/report_text.h"

#include <cstdio>

std::string caption_text(const char* caption_word) { return std::string(kCaptionStem) + caption_word; }

std::string score_decimal_text(std::uint32_t score) {
    char text[16];
    // %03u keeps the zeros after the point: 5007 becomes "5.007", not "5.7".
    std::snprintf(text, sizeof text, "%u.%03u", score / 1000, score % 1000);
    return text;
}

std::string report_line(std::uint32_t score) {
    return std::string("Speed [million iterations / second] : ") + (score == 0 ? "0" : score_decimal_text(score)) + "  ";
}
