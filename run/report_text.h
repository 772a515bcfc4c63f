#pragma once

#include <cstdint>

inline constexpr char kWindowTitle[] = "QTX Benchmark";
inline constexpr char kCaptionSse2[] = "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-SSE2";
inline constexpr char kCaptionFpu[] = "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-FPU";
inline constexpr char kCaptionAvx2[] = "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-AVX2";

// Writes score / 1000 with three decimals and two trailing blanks ("0  " for 0) into the
// number field behind the fixed prefix.
void format_score(std::uint32_t score);

// The 54-byte report area read as one text: "Speed [million iterations / second] : " directly
// followed by the number field's text.
const char* report_text();

const char* window_title();
