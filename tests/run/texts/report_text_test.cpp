/*
 * Pins the exact characters of the score line, the window title and the caption; the score is a
 * whole number of thousandths, shown with three decimals and two trailing blanks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run/drive/run_shape.h"
#include "run/texts/report_text.h"

namespace {

const std::string kPrefix = "Speed [million iterations / second] : ";

TEST(ReportText, ScoreTexts) {
    struct Case {
        std::uint32_t score;
        const char* text;
    };
    // The last three digits become the decimals, padded with zeros: 7 gives 0.007.
    const Case cases[] = {
        {0, "0  "},          {7, "0.007  "},        {42, "0.042  "},
        {123, "0.123  "},    {999, "0.999  "},      {1000, "1.000  "},
        {98765, "98.765  "}, {100000, "100.000  "}, {4294967295u, "4294967.295  "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report_line(c.score), kPrefix + c.text) << "score " << c.score;
    }
}

TEST(ReportText, LongerTextLeavesNoTailAfterAShorterOne) {
    report_line(4294967295u);
    EXPECT_EQ(report_line(98765), "Speed [million iterations / second] : 98.765  ");
    // 38 characters of prefix, 6 of number and 2 blanks.
    EXPECT_EQ(report_line(98765).size(), 46u);
}

TEST(ReportText, FixedTexts) {
    EXPECT_STREQ(kWindowTitle, "QTX Benchmark");
    EXPECT_EQ(caption_text("SSE2"), "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-SSE2");
    EXPECT_EQ(caption_text("FPU"), "Zarnek Mandelbrot Benchmark V 0.53E-32b-MT-FPU");
}

}  // namespace
