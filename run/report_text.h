#pragma once

#include <cstdint>
#include <string>

inline constexpr char kWindowTitle[] = "QTX Benchmark";
// The family's caption; each kernel's caption word ends it.
inline constexpr char kCaptionStem[] = "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-";

std::string caption_text(const char* caption_word);

// Writes score / 1000 with three decimals and two trailing blanks ("0  " for 0) into the
// number field behind the fixed prefix.
void format_score(std::uint32_t score);

// The 54-byte report area read as one text: "Speed [million iterations / second] : " directly
// followed by the number field's text.
const char* report_text();
