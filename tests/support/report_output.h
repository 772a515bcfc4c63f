#pragma once

#include <cctype>
#include <string>

// The report as it must stand on stdout: the caption line, then the report line, which is
// the prefix, the score with three decimals and two blanks.
inline bool is_report_output(const std::string& out, const std::string& caption) {
    const std::string head = caption + "\nSpeed [million iterations / second] : ";
    if (out.compare(0, head.size(), head) != 0) return false;
    std::size_t at = head.size();
    const std::size_t integer_start = at;
    while (at < out.size() && std::isdigit(static_cast<unsigned char>(out[at]))) ++at;
    if (at == integer_start || at >= out.size() || out[at] != '.') return false;
    ++at;
    for (int decimal = 0; decimal < 3; ++decimal, ++at) {
        if (at >= out.size() || !std::isdigit(static_cast<unsigned char>(out[at]))) return false;
    }
    return out.compare(at, std::string::npos, "  \n") == 0;
}
