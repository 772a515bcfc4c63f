// The line that says processors share cores, from conditions read out of small fixture sysfs
// trees and a curve's all-core efficiency; where the summary's warnings and the record carry it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/measuring_conditions.h"
#include "run/record/json_record.h"
#include "run/texts/scaling_text.h"
#include "run/texts/session_text.h"
#include "tests/support/fixture_tree.h"

namespace {

using json = nlohmann::json;

// Four processors, each its own core unless `siblings` pairs them.
Files four_processors(bool siblings) {
    // The allowed list and the online list both name processors 0 to 3, so conditions read from
    // this tree see four usable processors and the cases differ only in their sibling lists.
    Files files = {
        {"proc/self/status", "Name:\tbench\nCpus_allowed_list:\t0-3\n"},
        {"sys/devices/system/cpu/online", "0-3\n"},
    };
    const char* own[] = {"0\n", "1\n", "2\n", "3\n"};
    // Each processor's file lists its whole sibling group, itself included, so both members of a
    // pair hold the same text. The expected warning still names each pair once: (0,2; 1,3).
    const char* paired[] = {"0,2\n", "1,3\n", "0,2\n", "1,3\n"};
    for (int id = 0; id < 4; ++id) {
        files["sys/devices/system/cpu/cpu" + std::to_string(id) + "/topology/thread_siblings_list"] =
            siblings ? paired[id] : own[id];
    }
    return files;
}

// The three scores are equal and the last figure is zero, so a point has one clear value. The
// score is in thousands of iterations per second: 4000000 reads as 4000 M iterations/s.
ScalingPoint point(int workers, std::uint32_t median, std::vector<int> processors) {
    ScalingPoint p;
    p.workers = workers;
    p.processors = std::move(processors);
    p.statistics = ScoreStatistics{median, median, median, 0.0};
    p.total.median_score = median;
    return p;
}

// One worker at 4000 M iterations/s, then two and four at `speed_up` times that per worker's
// share; four is the all-core point.
ScalingCurve curve_on_four(double four_speed_up, int all_core = 4) {
    // Efficiency at four workers is four_speed_up / 4, since one worker scores 4000000: a speed-up
    // of 2.0 gives 8000000 of a possible 16000000, or 0.500. The two-worker point stays at 8000000
    // whatever the argument.
    ScalingCurve curve;
    curve.runs = 3;
    curve.all_core_workers = all_core;
    curve.points = {point(1, 4000000, {0}), point(2, 8000000, {0, 1}),
                    point(4, static_cast<std::uint32_t>(4000000 * four_speed_up), {0, 1, 2, 3})};
    return curve;
}

constexpr KernelEntry kKernelX{"x", "bench-x", "X", 1, InstructionSet::Sse2, ReferenceRule::SixLane, nullptr};

TEST(SharedProcessors, SaidFromSiblingsOrFromAnAllCoreEfficiencyBelowTheThreshold) {
    // Siblings alone bring the warning, even at 3.8 / 4 = 0.95. Without them the efficiency
    // decides, and the comparison is strict: 3.2 / 4 is exactly 0.80 and says nothing, while 3.16
    // / 4 = 0.790 warns.
    const struct {
        const char* name;
        bool siblings;
        double speed_up;
        int all_core;
        // No value means that no line is said at all, which differs from an empty line.
        std::optional<std::string> line;
    } cases[] = {
        {"SMT siblings in sysfs: named, whatever the efficiency", true, 3.8, 4,
         "bench-x: warning: SMT siblings among the 4 processors share a core (0,2; 1,3): the all-core point is not "
         "the throughput of 4 cores"},
        {"no siblings, half the throughput the count promises", false, 2.0, 4,
         "bench-x: warning: 4 processors deliver the throughput of 2.0 alone (efficiency 0.500, below 0.80): they "
         "share cores or a host over-commits them"},
        {"no siblings, efficiency high", false, 3.6, 4, std::nullopt},
        {"no siblings, efficiency at the threshold", false, 3.2, 4, std::nullopt},
        {"no siblings, just below it", false, 3.16, 4,
         "bench-x: warning: 4 processors deliver the throughput of 3.2 alone (efficiency 0.790, below 0.80): they "
         "share cores or a host over-commits them"},
        // One usable processor: nothing to share, whatever the standard count's point measured.
        {"one processor", false, 2.0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FixtureTree tree(four_processors(c.siblings));
        const MeasuringConditions conditions = read_measuring_conditions(tree.root(), {});
        // The curve always holds a four-worker point, but all_core names the count to be judged.
        // With all_core at 1, the poor result at four workers must not lead to a warning.
        const SharedProcessors shared = shared_processors(conditions, curve_on_four(c.speed_up, c.all_core));
        EXPECT_EQ(shared_processors_line("bench-x", shared), c.line);
    }
}

// The line is among the summary's warnings and in the record's section of a scaling run; the
// standard run's warnings and summary stay as they were.
TEST(SharedProcessors, InTheWarningsTheSummaryAndTheRecordOfAScalingRunOnly) {
    // With no siblings in the tree, the warning can come only from the measured efficiency.
    const FixtureTree tree(four_processors(false));
    SessionFacts facts;
    facts.kernel = &kKernelX;
    facts.processor_model = "Model X";
    facts.processors_available = 4;
    facts.conditions = read_measuring_conditions(tree.root(), {});
    SessionResult standard;
    standard.series.runs = {RunOutcome{}};
    standard.series.statistics = ScoreStatistics{8000000, 8000000, 8000000, 0.0};
    standard.series.total.median_score = 8000000;
    // The scaling result is a copy of the standard one with a curve added, so a difference between
    // their texts below comes from the curve alone.
    SessionResult scaling = standard;
    scaling.scaling = curve_on_four(2.0);
    const std::string line =
        "bench-x: warning: 4 processors deliver the throughput of 2.0 alone (efficiency 0.500, below 0.80): they "
        "share cores or a host over-commits them";

    const std::vector<std::string> warnings = session_warnings(facts, scaling);
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), line), warnings.end()) << ::testing::PrintToString(warnings);
    EXPECT_EQ(std::find(warnings.begin(), warnings.end(), line) + 1, warnings.end()) << "said last";
    // Exactly one warning more than the standard run has: the curve adds its line and neither
    // drops nor repeats another.
    EXPECT_EQ(session_warnings(facts, standard).size() + 1, warnings.size());

    const char* mark = "16 workers pinned (the report line: this count's median of the scaling curve)";
    EXPECT_NE(summary_line(facts, scaling, "verified").find(mark), std::string::npos);
    EXPECT_EQ(summary_line(facts, standard, "verified").find("scaling"), std::string::npos);

    // The record is written out and parsed again, so the checks apply to the text a reader would
    // get.
    const json record = json::parse(record_json(facts, scaling, warnings, 0).dump());
    const json& section = record["scaling"];
    EXPECT_EQ(section["shared_processors"]["line"], line);
    EXPECT_EQ(section["shared_processors"]["measured_short"], true);
    // At four workers the curve scores 8000000: divided by 4 x 4000000 that is 0.5, and divided by
    // the single worker's 4000000 it is 2.0 processors' worth.
    EXPECT_DOUBLE_EQ(section["shared_processors"]["all_core_efficiency"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(section["shared_processors"]["delivered_processors"].get<double>(), 2.0);
    EXPECT_EQ(section["all_core_workers"], 4);
    ASSERT_EQ(section["points"].size(), 3u);
    // Points keep the curve's order, so index 1 is the two-worker point: 8000000 becomes 8000.0 M
    // iterations/s, twice the single worker's rate and so an efficiency of 1.0.
    const json& two = section["points"][1];
    EXPECT_EQ(two["workers"], 2);
    EXPECT_EQ(two["processors"], json::parse("[0, 1]"));
    EXPECT_DOUBLE_EQ(two["m_iterations_per_s"].get<double>(), 8000.0);
    EXPECT_DOUBLE_EQ(two["speed_up"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(two["efficiency"].get<double>(), 1.0);
    // A standard run leaves the section out entirely, rather than writing it as null or empty.
    EXPECT_FALSE(json::parse(record_json(facts, standard, {}, 0).dump()).contains("scaling"));
}

}  // namespace
