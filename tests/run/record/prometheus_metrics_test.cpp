/*
 * Renders session results as Prometheus text, parses that text back and compares single samples
 * with the figures put in. Each test builds a result by hand and passes it with its facts, exit
 * code and run to the renderer; read_exposition then turns the text into a map from whole series
 * to value, plus a list of faults in its form. Lookups are by exact text, so a change in the order
 * or quoting of labels fails a test just as a wrong value does. Standard, scaling and stability
 * runs are covered, then the short text, which is held against the full one.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/record/prometheus_metrics.h"
#include "tests/support/sample_run.h"

namespace {

// Lives at namespace scope because facts_of stores its address in the facts it returns.
constexpr KernelEntry kKernelX{"x", "bench-x", "X", 996289067, InstructionSet::Sse2, ReferenceRule::SixLane, nullptr};

// The text as a scraper reads it: each sample by its whole series (name and labels as written),
// each family's HELP and TYPE, and what is wrong with the text's form.
struct Exposition {
    std::map<std::string, std::string> samples;  // "name{labels}" -> value
    // Filled in reading order, so at a sample they hold just the families announced above it.
    std::set<std::string> helped, typed;
    // Gathered instead of failed on at once, so that comparing with an empty vector prints every
    // fault of a text together.
    std::vector<std::string> faults;

    bool has(const std::string& series) const { return samples.count(series) != 0; }
    // A missing series reads as "(none)" and is not inserted, so a test can expect that value
    // where a sample must be left out.
    std::string operator[](const std::string& series) const {
        const auto found = samples.find(series);
        return found == samples.end() ? "(none)" : found->second;
    }
};

// Goes through the text once, line by line: a line starting with # updates the announced families,
// and any other line is taken as a sample. A malformed sample is still stored after its fault is
// noted.
Exposition read_exposition(const std::string& text) {
    Exposition read;
    std::istringstream lines(text);
    // The empty check must come first, since back() on an empty string is undefined.
    if (text.empty() || text.back() != '\n') read.faults.push_back("the text does not end with a line's end");
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (first == "#") {
            if (second == "HELP") read.helped.insert(third);
            if (second == "TYPE") {
                read.typed.insert(third);
                std::string type;
                words >> type;
                if (type != "gauge") read.faults.push_back("not a gauge: " + line);
            }
            continue;
        }
        // The value follows the last space, because a label value may hold spaces itself. Without
        // any space, both substr calls yield the whole line and nothing throws.
        const std::size_t space = line.rfind(' ');
        const std::string series = line.substr(0, space);
        const std::string name = series.substr(0, series.find('{'));
        if (!name.starts_with(kMetricsPrefix)) read.faults.push_back("no prefix: " + line);
        if (!read.helped.count(name) || !read.typed.count(name)) read.faults.push_back("no HELP or TYPE before: " + line);
        // emplace keeps the first value of a repeated series and reports the second as a fault.
        if (!read.samples.emplace(series, line.substr(space + 1)).second) read.faults.push_back("twice: " + line);
    }
    return read;
}

SessionFacts facts_of(const char* version = "1.2.3") {
    SessionFacts facts;
    facts.kernel = &kKernelX;
    facts.version = version;
    return facts;
}

// The start is given in milliseconds and the text has seconds: 1798232752497 becomes
// 1798232752.497, and the duration 9.5 becomes 9.500.
constexpr MetricsRun kRun{"standard", 1798232752497, 9.5};
// Appended to a metric's name, this gives the full key of a sample that has no further labels.
const std::string kStandard = R"({program="bench-x",mode="standard"})";

TEST(PrometheusMetrics, StandardRunSaysItsOutcomeAndScoresOnlyAVerifiedSeries) {
    struct Case {
        const char* name;
        int exit_code;
        bool mismatch;      // the last run's pass miscounted
        bool cut_short;     // the last run had no score
        const char* verified;
        bool scored;
    };
    for (const Case& c : {Case{"verified", 0, false, false, "1", true}, Case{"a pass miscounted", 3, true, false, "0", false},
                          Case{"a run without a score", 4, false, true, "0", false}}) {
        SCOPED_TRACE(c.name);
        SessionResult result;
        // Both runs start out verified; a failing case then spoils only the second.
        result.series.runs = {verified_sse2_run(), verified_sse2_run()};
        result.series.statistics = ScoreStatistics{14152944, 14152944, 14152944, 0};
        // Stays set in the failing cases too, so a median being present must not be enough for a
        // score to be written.
        result.series.total.median_score = 14152944;
        if (c.mismatch) result.series.runs[1].mismatches = {PassMismatch{3, 1, 2}};
        if (c.cut_short) {
            // The failure is set on the run and in the series' total, and the statistics go with
            // it.
            result.series.runs[1].status = RunStatus::WorkerNotCreated;
            result.series.total.first_failure = RunStatus::WorkerNotCreated;
            result.series.statistics.reset();
        }
        const Exposition read = read_exposition(prometheus_metrics(facts_of(), result, c.exit_code, kRun));
        EXPECT_EQ(read.faults, std::vector<std::string>{});
        EXPECT_EQ(read["mandelbrot_bench_exit_code" + kStandard], std::to_string(c.exit_code));
        EXPECT_EQ(read["mandelbrot_bench_verified" + kStandard], c.verified);
        EXPECT_EQ(read["mandelbrot_bench_start_time_seconds" + kStandard], "1798232752.497");
        EXPECT_EQ(read["mandelbrot_bench_duration_seconds" + kStandard], "9.500");
        EXPECT_EQ(read[R"(mandelbrot_bench_info{program="bench-x",mode="standard",kernel="x",version="1.2.3"})"], "1");
        // The score counts thousands of iterations per second, so 14152944 is written as
        // 14152944000.
        EXPECT_EQ(read["mandelbrot_bench_score_iterations_per_second" + kStandard], c.scored ? "14152944000" : "(none)");
        EXPECT_FALSE(read.has("mandelbrot_bench_stability_finding" + kStandard));
    }
}

// A label value is quoted as the format asks, whatever the build's version holds.
TEST(PrometheusMetrics, LabelValuesAreEscaped) {
    // The version holds a quote, a backslash and a real line break. Left unescaped, the break
    // would split the sample over two lines and the lookup below would find nothing.
    const Exposition read =
        read_exposition(prometheus_metrics(facts_of("1.2\"q\\x\nnext"), SessionResult{}, 0, kRun));
    EXPECT_EQ(read[R"(mandelbrot_bench_info{program="bench-x",mode="standard",kernel="x",version="1.2\"q\\x\nnext"})"],
              "1");
}

TEST(PrometheusMetrics, ScalingScoresEachVerifiedWorkerCount) {
    SessionResult result;
    ScalingCurve curve;
    for (const int workers : {1, 2, 16}) {
        ScalingPoint point;
        point.workers = workers;
        // The third figure is the median, in thousands per second: 16 workers give 16000, written
        // as 16000000.
        point.statistics = ScoreStatistics{0, 0, static_cast<std::uint32_t>(1000 * workers), 0};
        curve.points.push_back(point);
    }
    // Only the point with 2 workers miscounts, so its score must be missing while its neighbours
    // keep theirs.
    curve.points[1].total.every_mismatch = {PassMismatch{1, 1, 2}};
    result.scaling = curve;
    const MetricsRun run{"scaling", 0, 1};
    const Exposition read = read_exposition(prometheus_metrics(facts_of(), result, 3, run));
    EXPECT_EQ(read.faults, std::vector<std::string>{});
    const std::string name = "mandelbrot_bench_scaling_score_iterations_per_second";
    EXPECT_EQ(read[name + R"({program="bench-x",mode="scaling",workers="1"})"], "1000000");
    EXPECT_FALSE(read.has(name + R"({program="bench-x",mode="scaling",workers="2"})"));
    EXPECT_EQ(read[name + R"({program="bench-x",mode="scaling",workers="16"})"], "16000000");
}

TEST(PrometheusMetrics, StabilityRunGivesItsRateFindingAndEveryProcessorsRows) {
    StabilityResult result;
    // 3000000 iterations in 2000000 microseconds make the 1500000.000 per second expected below.
    result.outcome.iterations = 3000000;
    result.outcome.elapsed_us = 2000000;
    ProcessorTally placed;
    placed.processor = 3;
    placed.place = {1, 0};
    placed.rows_checked = 4800;
    placed.miscounts = 2;
    // In millions per second, so the sample reads 812500000.000. The other processor has no rate
    // set and must get no such sample.
    placed.m_iterations_per_s = 812.5;
    ProcessorTally unplaced;  // sysfs said nothing of its core or package
    unplaced.processor = 7;
    unplaced.rows_checked = 900;
    result.outcome.processors = {placed, unplaced};
    result.verdict.finding = StabilityFinding::SomeProcessors;
    const MetricsRun run{"per-core", 0, 1};
    const Exposition read = read_exposition(prometheus_metrics(facts_of(), result, 3, run));
    EXPECT_EQ(read.faults, std::vector<std::string>{});
    // The brace is left open so that each lookup can add its own labels before closing it.
    const std::string labels = R"({program="bench-x",mode="per-core")";
    EXPECT_EQ(read["mandelbrot_bench_verified" + labels + "}"], "0");
    EXPECT_EQ(read["mandelbrot_bench_stability_rate_iterations_per_second" + labels + "}"], "1500000.000");
    EXPECT_EQ(read["mandelbrot_bench_stability_finding" + labels + R"(,finding="some-processors"})"], "1");
    EXPECT_EQ(read["mandelbrot_bench_processor_rows_checked" + labels + R"(,processor="3",core="1",package="0"})"], "4800");
    EXPECT_EQ(read["mandelbrot_bench_processor_miscounts" + labels + R"(,processor="3",core="1",package="0"})"], "2");
    // With no place known, the core and package labels are left out rather than written empty.
    EXPECT_EQ(read["mandelbrot_bench_processor_rows_checked" + labels + R"(,processor="7"})"], "900");
    EXPECT_EQ(read["mandelbrot_bench_processor_miscounts" + labels + R"(,processor="7"})"], "0");
    // A one-core rate where the processor had turns of its own.
    EXPECT_EQ(read["mandelbrot_bench_processor_rate_iterations_per_second" + labels +
                   R"(,processor="3",core="1",package="0"})"],
              "812500000.000");
    EXPECT_FALSE(read.has("mandelbrot_bench_processor_rate_iterations_per_second" + labels + R"(,processor="7"})"));
    EXPECT_FALSE(read.has("mandelbrot_bench_score_iterations_per_second" + labels + "}"));

    // A clean run is verified by its exit code, as the record has it.
    result.verdict.finding = StabilityFinding::NoMiscount;
    // The tallies still hold processor 3's two miscounts, so the rows do not decide whether the
    // run counts as verified.
    const Exposition clean = read_exposition(prometheus_metrics(facts_of(), result, 0, run));
    EXPECT_EQ(clean["mandelbrot_bench_verified" + labels + "}"], "1");
    EXPECT_EQ(clean["mandelbrot_bench_stability_finding" + labels + R"(,finding="no-miscount"})"], "1");
}

// The text a session that ended before its runs leaves: the full text's common part, alone.
TEST(PrometheusMetrics, ShortTextIsTheCommonPartOfTheFullOne) {
    const SessionFacts facts = facts_of();
    // An empty result has no runs to report, which leaves the full text with its common part
    // alone.
    const std::string full = prometheus_metrics(facts, SessionResult{}, 2, kRun);
    const std::string short_text(short_prometheus_metrics(facts, false, 2, kRun));
    EXPECT_EQ(read_exposition(short_text).faults, std::vector<std::string>{});
    EXPECT_EQ(short_text, full);
    // Verified is passed in separately from the exit code: true with code 6 must give 1 beside 6.
    const Exposition verified = read_exposition(std::string(short_prometheus_metrics(facts, true, 6, kRun)));
    EXPECT_EQ(verified["mandelbrot_bench_verified" + kStandard], "1");
    EXPECT_EQ(verified["mandelbrot_bench_exit_code" + kStandard], "6");
}

}  // namespace
