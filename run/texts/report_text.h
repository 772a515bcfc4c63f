#pragma once

#include <cstdint>
#include <string>

// The family's caption; each kernel's caption word ends it.
inline constexpr char kCaptionStem[] = "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-";

std::string caption_text(const char* caption_word);

// A score, iterations per millisecond, as millions per second with three decimals: "14152.944".
std::string score_decimal_text(std::uint32_t score);

// "Speed [million iterations / second] : " followed by the score with three decimals and two
// blanks ("0  " for 0).
std::string report_line(std::uint32_t score);
