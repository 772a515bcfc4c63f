/*
 * Builds the report line in one static buffer: format_score rewrites the number behind the fixed
 * prefix, and report_text returns the buffer itself, so a later format_score changes text already
 * handed out.
 */
#include "run/report_text.h"

#include <cstddef>

namespace {

constexpr std::size_t kPrefixLength = 38;
constexpr std::size_t kNumberFieldLength = 16;

// The prefix runs straight into the number field; the text ends at the first zero byte there.
char report_area[kPrefixLength + kNumberFieldLength] = "Speed [million iterations / second] : ";
static_assert(sizeof("Speed [million iterations / second] : ") == kPrefixLength + 1);

}  // namespace

void format_score(std::uint32_t score) {
    char* field = report_area + kPrefixLength;
    std::size_t at = 0;
    if (score == 0) {
        field[at++] = '0';
    } else {
        // Digits are stored lowest first, and the zeros fill missing places: 45 prints as 0.045,
        // 12345 as 12.345.
        std::uint8_t digit_buffer[10] = {};
        int n = 0;
        for (std::uint32_t rest = score; rest != 0; rest /= 10) digit_buffer[n++] = static_cast<std::uint8_t>(rest % 10);
        if (n >= 4) {
            for (int i = n - 1; i >= 3; --i) field[at++] = static_cast<char>('0' + digit_buffer[i]);
        } else {
            field[at++] = '0';
        }
        field[at++] = '.';
        for (int i = 2; i >= 0; --i) field[at++] = static_cast<char>('0' + digit_buffer[i]);
    }
    field[at++] = ' ';
    field[at++] = ' ';
    // Hides leftovers of a longer score; the largest 32-bit score takes 14 of the 16 bytes.
    field[at] = '\0';
}

const char* report_text() { return report_area; }

std::string caption_text(const char* caption_word) { return std::string(kCaptionStem) + caption_word; }
