// --health-check's status line for each kind of outcome, the exit code under each convention, and
// the convention read from the words before the rest.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "run/session/options.h"
#include "run/texts/exit_codes.h"
#include "run/texts/health_status.h"

namespace {

// Gives the processors the ids 0 to processors - 1 and leaves the verdict and the outcome's end at
// their defaults, so a case sets just what differs from a clean run. Seconds become whole
// microseconds, the fraction cut off.
StabilityResult ended(int processors, double seconds) {
    StabilityResult result;
    for (int id = 0; id < processors; ++id) result.processors.push_back(id);
    result.outcome.elapsed_us = static_cast<std::uint64_t>(seconds * 1e6);
    return result;
}

struct LineCase {
    const char* what;
    int code;
    StabilityResult result;
    const char* line;  // the whole line expected
};

// Each case pairs a result with an exit code, since the line depends on both: several cases below
// leave the result as a clean run's and differ in the code alone.
std::vector<LineCase> line_cases() {
    std::vector<LineCase> cases;
    // The time is rounded to one decimal: 9.87 s reads 9.9.
    cases.push_back({"clean", kExitVerified, ended(16, 9.87), "OK no miscount on 16 processors in 9.9 s"});
    StabilityResult some = ended(16, 3);
    some.verdict.finding = StabilityFinding::SomeProcessors;
    some.verdict.processors = {2, 5};
    cases.push_back({"some cores", kExitResultCheckFailed, some, "FAULT processors 2,5 miscounted"});
    // The finding stays at its default here; the injected list alone supplies the processors. Ids
    // 0, 1, 2, 3 are joined to 0-3, while 9 stands by itself.
    StabilityResult injected = ended(16, 3);
    injected.verdict.injected = {0, 1, 2, 3, 9};
    cases.push_back({"injected, a range", kExitResultCheckFailed, injected,
                     "FAULT processors 0-3,9 miscounted, injected by --inject-fault"});
    // The found and the injected processors are merged and sorted: {4, 1} and {2} read 1,2,4. Two
    // neighbours such as 1 and 2 stay separate numbers, not a range.
    StabilityResult both = ended(16, 3);
    both.verdict.finding = StabilityFinding::SomeProcessors;
    both.verdict.processors = {4, 1};
    both.verdict.injected = {2};
    cases.push_back({"found and injected", kExitResultCheckFailed, both,
                     "FAULT processors 1,2,4 miscounted, some injected by --inject-fault"});
    StabilityResult hung = ended(16, 3);
    hung.verdict.finding = StabilityFinding::Hung;
    hung.verdict.hung = {7};
    cases.push_back({"hung", kExitResultCheckFailed, hung, "FAULT processor 7 stopped making progress"});
    StabilityResult stopped = ended(16, 3);
    stopped.verdict.finding = StabilityFinding::Stopped;
    // This text names processor 5 alone, yet the line expected names 5 and 9: the processors come
    // from the stopped turns, not from the verdict's words.
    stopped.verdict.text = "the machine stopped while processor 5 was under test (view 3, pass 2, at 31.250 s); no miscount";
    // The second turn has no time in its third field and a view of -1, and must be named all the
    // same.
    stopped.outcome.stopped = {StoppedTurn{5, 20.5, 31.25, 3, 2}, StoppedTurn{9, 40.5, std::nullopt, -1, 0}};
    cases.push_back({"stopped", kExitResultCheckFailed, stopped, "FAULT processors 5,9 under test when the machine stopped"});
    // The case above holds its own copy of the result, so dropping the second turn here changes
    // just the next case, which checks the singular wording.
    stopped.outcome.stopped.pop_back();
    cases.push_back({"stopped once", kExitResultCheckFailed, stopped, "FAULT processor 5 under test when the machine stopped"});
    cases.push_back({"one processor", kExitVerified, ended(1, 2.04), "OK no miscount on 1 processor in 2.0 s"});
    StabilityResult one_miscounted = ended(16, 3);
    one_miscounted.verdict.finding = StabilityFinding::SomeProcessors;
    one_miscounted.verdict.processors = {2};
    cases.push_back({"one miscounted", kExitResultCheckFailed, one_miscounted, "FAULT processor 2 miscounted"});
    // With this finding the line gives no list, even though the verdict holds all sixteen
    // processors.
    StabilityResult every = ended(16, 3);
    every.verdict.finding = StabilityFinding::EveryProcessor;
    every.verdict.processors = every.processors;
    cases.push_back({"every processor", kExitResultCheckFailed, every,
                     "FAULT every processor miscounted: the build or the kernel, not a core"});
    StabilityResult passes = ended(16, 3);
    passes.verdict.finding = StabilityFinding::PassesOnly;
    cases.push_back({"passes only", kExitResultCheckFailed, passes,
                     "FAULT pass totals wrong with every row right: no processor named"});
    // The ids are given out of order, {6, 4}, and must come out sorted. No miscount was found, but
    // the check is incomplete, so the word is UNKNOWN and not OK.
    StabilityResult untested = ended(16, 3);
    untested.outcome.untested = {6, 4};
    cases.push_back({"untested", kExitProcessorsNotTested, untested, "UNKNOWN processors 4,6 not tested"});
    // The exit code is 128 plus the signal: 15 gives 143.
    StabilityResult interrupted = ended(16, 1);
    interrupted.outcome.end = StabilityEnd::Interrupted;
    interrupted.outcome.signal = 15;
    cases.push_back({"interrupted", 143, interrupted, "UNKNOWN interrupted by signal 15 before the check's end"});
    // The result looks like a clean run's, so the words can come from the exit code alone; the
    // next case works the same way.
    cases.push_back({"no worker", kExitNoThreadOrMemory, ended(16, 0),
                     "UNKNOWN a worker thread could not be created or memory ran out"});
    cases.push_back({"not written", kExitReportNotWritten, ended(16, 3),
                     "UNKNOWN the record or the events could not be written"});
    return cases;
}

TEST(HealthStatusLine, EachOutcomeHasItsKindFirstAndItsWordsWithinEightyCharacters) {
    for (const LineCase& c : line_cases()) {
        SCOPED_TRACE(c.what);
        const std::string line = health_status_line(c.result, c.code);
        EXPECT_EQ(c.line, line);
        EXPECT_LE(line.size(), kStatusLineMost);
        EXPECT_EQ(std::string::npos, line.find('\n'));
    }
    const std::string busy = busy_status_line(123456.7);
    EXPECT_EQ("UNKNOWN busy: other runs held this machine for 123456.7 s, to its latest start", busy);
    EXPECT_LE(busy.size(), kStatusLineMost);
}

TEST(HealthStatusLine, ARefusedCommandLineIsUnknownWithTheRefusalCutToTheLine) {
    EXPECT_EQ("UNKNOWN usage: unknown argument '--bogus'", usage_status_line("unknown argument '--bogus'"));
    const std::string refusal = "--resume takes the run's options from its journal: give it alone (or with --json or "
                                "--prometheus), not with --core-time";
    // The full refusal doesn't fit, so the line must fill the limit exactly, with nothing wasted.
    const std::string line = usage_status_line(refusal);
    EXPECT_EQ(kStatusLineMost, line.size()) << line;
    // The 18 characters taken off are the 15 of "UNKNOWN usage: " and the 3 of the dots.
    EXPECT_EQ("UNKNOWN usage: " + refusal.substr(0, kStatusLineMost - 18) + "...", line);
}

// Shortening goes in two steps: first the closing word is dropped and the list stays complete,
// then, once the list itself is too long, it is cut after a comma and ends in dots.
TEST(HealthStatusLine, ALongListLosesItsWordsThenIsCutAfterAWholeNumber) {
    StabilityResult result = ended(512, 3);
    result.verdict.finding = StabilityFinding::SomeProcessors;
    // Eighteen numbers, 70 characters: " miscounted" would make 81.
    std::string list;
    // Steps of two keep neighbouring ids from being joined into ranges, so the text expected is a
    // plain comma list.
    for (int id = 10; id < 46; id += 2) {
        result.verdict.processors.push_back(id);
        list += (list.empty() ? "" : ",") + std::to_string(id);
    }
    EXPECT_EQ("FAULT processors " + list, health_status_line(result, kExitResultCheckFailed));

    // Continues the same even ids up to 398, far more than one line can hold.
    for (int id = 46; id < 400; id += 2) result.verdict.processors.push_back(id);
    const std::string cut = health_status_line(result, kExitResultCheckFailed);
    EXPECT_LE(cut.size(), kStatusLineMost);
    EXPECT_TRUE(std::regex_match(cut, std::regex(R"(FAULT processors (\d+,)+\.\.\.)"))) << cut;
    // The last number before the cut is one of the list's, whole.
    const std::string last = std::regex_replace(cut, std::regex(R"(.*,(\d+),\.\.\.)"), "$1");
    // Every id in the list is even, so an odd number here can't be a whole entry.
    EXPECT_EQ(0, std::stoi(last) % 2) << cut;
    // An entry takes at most four characters with its comma, as in "100,", so a cut that keeps as
    // many entries as fit can't fall further below the limit than this.
    EXPECT_GE(cut.size(), kStatusLineMost - 4) << "cut shorter than the line allows: " << cut;
}

// The conventions reuse the same small numbers with different meanings: a miscount is 3 in the
// program's own codes, 2 for Monitor and 1 for Problem, while Monitor's 3 means the check could
// not tell. A code can't be read without knowing its convention.
TEST(ExitConventions, EachTellsTheOutcomeInItsOwnCodes) {
    struct Row {
        int own, monitor, problem;
    };
    // 0 OK; 3 FAULT (miscount or hang); everything else the check could not tell.
    const Row rows[] = {{0, 0, 0}, {2, 3, 2}, {3, 2, 1}, {4, 3, 2}, {5, 3, 2},  {6, 3, 2},
                        {7, 3, 2}, {8, 3, 2}, {9, 3, 2}, {10, 3, 2}, {130, 3, 2}, {143, 3, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.own);
        EXPECT_EQ(row.own, convention_code(ExitConvention::Own, row.own));
        EXPECT_EQ(row.monitor, convention_code(ExitConvention::Monitor, row.own));
        EXPECT_EQ(row.problem, convention_code(ExitConvention::Problem, row.own));
    }
}

TEST(HealthCheckAsked, IsReadFromTheWordsBeforeTheEndOfOptions) {
    // The option is found even beside an unknown one, and with a value attached by "=". A longer
    // word that merely begins with it doesn't count, nor does anything after "--".
    const struct {
        std::vector<const char*> words;
        bool asked;
    } cases[] = {
        {{"bench", "--health-check", "--bogus"}, true},
        {{"bench", "--deadline", "1s", "--health-check"}, true},
        {{"bench", "--health-check=1"}, true},
        {{"bench", "--duration", "5s"}, false},
        {{"bench", "--", "--health-check"}, false},
        {{"bench", "--health-checks"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(c.asked, health_check_asked(static_cast<int>(c.words.size()), c.words.data()));
    }
}

TEST(ExitConventions, AreReadFromTheWordsBeforeTheRestSoThatAUsageErrorIsToldInThem) {
    struct Case {
        std::vector<const char*> words;
        ExitConvention expected;
    };
    // Both spellings are read, with a space or with "=", and the last one given wins. An unknown
    // name, a missing value or an option placed after "--" leaves the program's own codes in
    // force.
    const Case cases[] = {
        {{"bench", "--health-check", "--exit-codes", "monitor"}, ExitConvention::Monitor},
        {{"bench", "--exit-codes=problem", "--no-such-option"}, ExitConvention::Problem},
        {{"bench", "--exit-codes", "monitor", "--exit-codes", "own"}, ExitConvention::Own},
        {{"bench", "--exit-codes", "nagios"}, ExitConvention::Own},
        {{"bench", "--exit-codes"}, ExitConvention::Own},
        {{"bench", "--", "--exit-codes", "monitor"}, ExitConvention::Own},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        EXPECT_EQ(c.expected, exit_convention_asked(static_cast<int>(c.words.size()), c.words.data()));
    }
}

}  // namespace
