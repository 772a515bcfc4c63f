// The stability test's options: what they read as, what is refused before anything runs, and
// the processors checked against the process's mask.
#include <gtest/gtest.h>

#include <chrono>

#include "run/session/stability_options.h"
#include "tests/support/parse_options.h"

namespace {

// The parsers give an optional, so a time of 0 that was read differs from a text that was refused:
// EXPECT_EQ needs a value inside, and EXPECT_FALSE needs none.
TEST(StabilityOptions, DurationsAndLists) {
    // A leading zero does not make the number octal: "010" is ten, not eight.
    EXPECT_EQ(10u, whole_decimal("010"));
    // 2^64 - 1 is the largest value that fits. The list below begins its numbers with the next one
    // up, which must be refused and not wrap to 0.
    EXPECT_EQ(18446744073709551615u, whole_decimal("18446744073709551615"));
    // The C library's strtoull would take several of these: it skips leading blanks, accepts a
    // sign and turns "-1" into the largest value. Here only digits may stand in the text, from
    // first to last.
    for (const char* bad : {"", "18446744073709551616", "+5", " 5", "5 ", "0x10", "1e1", "-1", "2.5"})
        EXPECT_FALSE(whole_decimal(bad)) << bad;

    // Times come back in milliseconds, so 90 seconds are 90 * 1000 = 90'000.
    EXPECT_EQ(90'000u, parse_duration("90s"));
    EXPECT_EQ(600'000u, parse_duration("10m"));
    EXPECT_EQ(7'200'000u, parse_duration("2h"));
    // Zero is the one number that may stand without a unit; "90" is refused below.
    EXPECT_EQ(0u, parse_duration("0"));
    EXPECT_EQ(5'000u, parse_duration("05s"));
    // 8784 hours are 366 days, the longest time taken, and 8785h is refused below. The product,
    // 31'622'400'000 ms, does not fit in 32 bits.
    EXPECT_EQ(1000ull * 3600 * 24 * 366, parse_duration("8784h"));
    for (const char* bad : {"", "s", "90", "0s0", "1.5h", "-5s", "5 s", "5S", "5d", "1000000000s", "9000000h", "0x10s",
                            "8785h", "99999999999999999999s"})
        EXPECT_FALSE(parse_duration(bad)) << bad;

    // The list keeps the order it was written in and a range unfolds in its place, so "3,1,4-6" is
    // not sorted into 1, 3, 4, 5, 6.
    EXPECT_EQ((std::vector<int>{3, 1, 4, 5, 6}), parse_visit_list("3,1,4-6"));
    EXPECT_EQ((std::vector<int>{0}), parse_visit_list("0"));
    EXPECT_EQ((std::vector<int>{9'999'999}), parse_visit_list("9999999"));
    // A repeat is refused even when a range hides it: "0-2,2" names processor 2 twice. A range
    // that runs downwards, such as "3-1", is refused too and not read as empty.
    for (const char* bad : {"", ",", "1,", "1,,2", "3-1", "1-", "a", "1,1", "0-2,2", "-1", "1 2", "10000000", "1-10000000"})
        EXPECT_FALSE(parse_visit_list(bad)) << bad;
}

// A time of the right form beyond the longest is told apart from one that is not a time, and
// "0s" is "0"; a list as long as the bound allows is read in one linear pass, a repeat at its
// end still found.
TEST(StabilityOptions, LimitsOfTimesAndLists) {
    // 366 days are 527'040 minutes, so 527041m is one minute too long. The last text does not even
    // fit in 64 bits, yet it must count as too long and not as malformed.
    for (const char* too_long : {"8785h", "99999h", "527041m", "99999999999999999999s"})
        EXPECT_TRUE(longer_than_longest(too_long)) << too_long;
    // 8784h is exactly the longest time and so not beyond it. The others are either short enough
    // or no time at all, which calls for the other message.
    for (const char* other : {"8784h", "90", "1.5h", "5d", "h", "", "0"}) EXPECT_FALSE(longer_than_longest(other)) << other;
    for (const char* zero : {"0s", "0m", "0h"}) EXPECT_EQ(0u, parse_duration(zero)) << zero;
    // One number beyond 9999999 is enough, wherever it stands: as a range's end, in a later item
    // after a good "3", or with too many digits for 64 bits.
    for (const char* too_far : {"10000000", "0-10000000", "3,0-99999999999999999999", "10000000-10000001"})
        EXPECT_TRUE(past_last_processor(too_far)) << too_far;
    // The form decides before the size: "10000000-" holds a number that is too large, but as an
    // unfinished range it is malformed and not a list that goes too far.
    for (const char* other : {"0-9999999", "", "1,", "-1", "1-", "a", "10000000-", "1-2-3", "1, 2", "3,1,4-6"})
        EXPECT_FALSE(past_last_processor(other)) << other;

    // The clock runs over all three parses below: the longest list, the same list with a repeat,
    // and a command line that merges two lists. A steady clock keeps a change of the system's time
    // out of the measure.
    const auto started = std::chrono::steady_clock::now();
    const std::optional<std::vector<int>> all = parse_visit_list("0-9999999");
    EXPECT_FALSE(parse_visit_list("0-9999999,9999999"));
    // The second --inject-fault names a processor that the first already holds, so merging the
    // lists has to look for repeats among ten million entries as well.
    const ParsedCommandLine injected = parse({"--duration", "1s", "--inject-fault", "0-9999999", "--inject-fault", "5"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // ASSERT, because the lines below dereference the optional and must not be reached when it is
    // empty.
    ASSERT_TRUE(all);
    EXPECT_EQ(10'000'000u, all->size());
    EXPECT_EQ(9'999'999, all->back());
    ASSERT_TRUE(injected.options) << injected.err;
    // 5 already lies within 0-9999999, so the merged list stays at 10'000'000 entries and does not
    // grow to 10'000'001.
    EXPECT_EQ(10'000'000u, injected.options->stability.inject_fault.size()) << "each processor once";
    // A quadratic duplicate check takes hours over these; a linear one well under a second.
    EXPECT_LT(seconds, 20.0);
}

// Options of the ordinary run must leave active() false; GoodCommandLines checks the other side,
// that it is true for each of its command lines.
TEST(StabilityOptions, StandardRunSetsNone) {
    const ParsedCommandLine parsed = parse({"--runs", "3", "--workers", "2"});
    ASSERT_TRUE(parsed.options) << parsed.err;
    EXPECT_FALSE(parsed.options->stability.active());
}

TEST(StabilityOptions, GoodCommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        // Called only once the line has parsed, with the stability part of the options alone.
        std::function<void(const StabilityOptions&)> check;
    };
    const Case cases[] = {
        {{"--duration", "90s"},
         [](const StabilityOptions& o) {
             EXPECT_EQ(90'000u, o.duration_ms);
             EXPECT_FALSE(o.per_core);
             // The time per processor stays empty without --per-core, while --per-core alone fills
             // in kDefaultCoreTimeMs, as the next case shows.
             EXPECT_FALSE(o.core_time_ms);
             EXPECT_EQ(LoadShape::Steady, o.load);
         }},
        {{"--per-core"},
         [](const StabilityOptions& o) {
             EXPECT_TRUE(o.per_core);
             // An empty list beside per_core set does not mean no processors:
             // ProcessorsAgainstTheMask shows such a run using all those open to it.
             EXPECT_TRUE(o.per_core_list.empty());
             EXPECT_EQ(kDefaultCoreTimeMs, o.core_time_ms);
             // With --per-core, no duration and a duration of 0 are different things: without one
             // the run makes a single cycle, so the optional must stay empty here and not hold 0.
             EXPECT_FALSE(o.duration_ms) << "one cycle";
         }},
        {{"--per-core", "2,0", "--core-time", "5s", "--duration=1m"},
         [](const StabilityOptions& o) {
             EXPECT_EQ((std::vector<int>{2, 0}), o.per_core_list);
             EXPECT_EQ(5'000u, o.core_time_ms);
             EXPECT_EQ(60'000u, o.duration_ms);
         }},
        // An option after --per-core is not taken for its list.
        {{"--per-core", "--duration", "0"},
         [](const StabilityOptions& o) {
             EXPECT_TRUE(o.per_core_list.empty());
             EXPECT_EQ(0u, o.duration_ms);
         }},
        {{"--duration", "2s", "--load", "bursty", "--seed", "18446744073709551615", "--stop-on-error", "--events",
          "e.jsonl", "--inject-fault", "3", "--inject-fault=1,3", "--workers", "4", "--json", "r.json"},
         [](const StabilityOptions& o) {
             EXPECT_EQ(LoadShape::Bursty, o.load);
             EXPECT_EQ(18446744073709551615u, o.seed);
             EXPECT_TRUE(o.stop_on_error);
             EXPECT_EQ("e.jsonl", o.events_path);
             // The lists "3" and "1,3" merge in order of first appearance, and the second 3 is
             // dropped: 3, 1. This differs from --per-core, where a repeat within the list is
             // refused.
             EXPECT_EQ((std::vector<int>{3, 1}), o.inject_fault);
         }},
        {{"--per-core", "--load", "light", "--seed", "5"},
         [](const StabilityOptions& o) {
             EXPECT_EQ(LoadShape::Light, o.load);
             EXPECT_EQ(5u, o.seed);
         }},
        // --inject-fault takes every word up to the next option, and adds to the list each time.
        {{"--duration", "5s", "--inject-fault", "4", "2", "--inject-fault=2", "7", "--stop-on-error"},
         [](const StabilityOptions& o) {
             // The 2 in "--inject-fault=2" is already there and is dropped, while the 7 after it
             // is still taken: the form with "=" goes on reading words too. The next option ends
             // the list.
             EXPECT_EQ((std::vector<int>{4, 2, 7}), o.inject_fault);
             EXPECT_TRUE(o.stop_on_error);
         }},
        // The last --per-core counts, with its list or without one.
        {{"--per-core", "3", "--per-core"}, [](const StabilityOptions& o) { EXPECT_TRUE(o.per_core_list.empty()); }},
        {{"--per-core=", "--per-core=5,4"},
         [](const StabilityOptions& o) { EXPECT_EQ((std::vector<int>{5, 4}), o.per_core_list); }},
        {{"--per-core", "--duration", "0"}, [](const StabilityOptions& o) { EXPECT_FALSE(o.skip_failed); }},
        {{"--per-core", "--skip-failed"}, [](const StabilityOptions& o) { EXPECT_TRUE(o.skip_failed); }},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options) << ::testing::PrintToString(c.arguments) << ": " << parsed.err;
        // The checks in the lambdas fail at their own lines, so the trace adds which command line
        // was being read.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_TRUE(parsed.options->stability.active());
        c.check(parsed.options->stability);
    }
}

// A resumed run takes its options from its journal: only the outputs may be given beside it.
TEST(StabilityOptions, AResumeTakesTheOutputsAndNothingElse) {
    // The two lines differ in the order of the options and in "=" against a separate word; neither
    // may matter. The vector type is spelled out because a range-for cannot deduce it from nested
    // braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--resume", "e.jsonl", "--json", "r.json", "--prometheus", "m.prom"},
          std::vector<std::string>{"--prometheus=m.prom", "--resume=e.jsonl"}}) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ParsedCommandLine parsed = parse(arguments);
        ASSERT_TRUE(parsed.options) << parsed.err;
        EXPECT_EQ("e.jsonl", parsed.options->stability.resume_path);
        EXPECT_EQ("m.prom", parsed.options->prometheus_path);
    }
    const Refusal cases[] = {
        {{"--resume", "e.jsonl", "--prometheus", "m.prom", "--core-time", "2s"},
         "--resume takes the run's options from its journal: give it alone (or with --json or --prometheus), not with "
         "--core-time"},
        {{"--resume", "e.jsonl", "--events", "f.jsonl"}, "not with --events"},
    };
    expect_refused(cases);
}

TEST(StabilityOptions, BadCommandLines) {
    // Some cases turn on small differences. In "--per-core= 3" the "=" ends the value, so 3 is a
    // stray word, whereas --inject-fault would take it. In "--load bursty --seed 1 --load steady"
    // the last load counts, which leaves the seed without a load that uses it. With both --runs
    // and --seed wrong, the seed is reported although --runs comes first.
    const Refusal cases[] = {
        {{"--duration", "90"}, "--duration: '90' is not a time like 90s, 10m or 2h"},
        {{"--duration", "-1s"}, "'-1s' is not a time"},
        {{"--duration", "1.5h"}, "'1.5h' is not a time"},
        {{"--duration"}, "--duration needs a value"},
        {{"--duration", "1m", "--core-time", "5s"}, "--core-time needs --per-core"},
        {{"--duration", "1m", "--skip-failed"}, "--skip-failed needs --per-core"},
        {{"--core-time", "5s"}, "--core-time needs --duration or --per-core"},
        {{"--per-core", "--core-time", "0"}, "--core-time: '0' is not a time"},
        {{"--per-core", "3-1"}, "--per-core: '3-1' is not a list of processors"},
        {{"--per-core", "1,1"}, "'1,1' is not a list of processors like 0-3,8 (each once)"},
        {{"--per-core", "--workers", "2"}, "--workers does not go with --per-core"},
        {{"--duration", "5s", "--runs", "2"}, "--runs does not go with --duration or --per-core"},
        {{"--duration", "5s", "--load", "heavy"}, "--load: 'heavy' is not steady, bursty or light"},
        {{"--duration", "5s", "--load", "light", "--seed", "1", "--load", "steady"}, "--seed needs --load bursty or light"},
        {{"--duration", "5s", "--seed", "7"}, "--seed needs --load bursty"},
        {{"--duration", "5s", "--load", "bursty", "--seed", "-7"}, "--seed: '-7' is not a whole number"},
        {{"--duration", "5s", "--load", "bursty", "--seed", "18446744073709551616"}, "is not a whole number from 0 to 2^64 - 1"},
        {{"--duration", "5s", "--events="}, "--events needs"},
        {{"--duration", "5s", "--inject-fault", "x"}, "--inject-fault: 'x' is not a processor number"},
        {{"--load", "bursty"}, "--load needs --duration or --per-core"},
        {{"--events", "e.jsonl"}, "--events needs --duration or --per-core"},
        {{"--inject-fault", "0"}, "--inject-fault needs --duration or --per-core"},
        {{"--stop-on-error"}, "--stop-on-error needs --duration or --per-core"},
        // A flag takes no value: "=0" does not turn it off.
        {{"--duration", "5s", "--stop-on-error=0"}, "--stop-on-error takes no value"},
        {{"--stop-on-error=", "--duration", "5s"}, "--stop-on-error takes no value"},
        // Every value given is checked, not only the last that counts.
        {{"--duration", "90", "--duration", "5s"}, "--duration: '90' is not a time"},
        {{"--duration", "5s", "--events", "-e"}, "--events: '-e' looks like an option, not a file name; to name such "
                                                 "a file, write ./-e"},
        {{"--per-core", "-1"}, "--per-core: '-1' is not a list of processors"},
        {{"--per-core", "0-10000000"}, "--per-core: '0-10000000' is a list past processor 9999999, more than any "
                                       "system has"},
        {{"--duration", "5s", "--inject-fault", "99999999999999999999"},
         "--inject-fault: '99999999999999999999' is a list past processor 9999999"},
        // The list is optional: a word that is an option, or a second word, is not part of it.
        {{"--per-core", "--"}, "unknown argument '--'"},
        {{"--per-core", "-x"}, "unknown argument '-x'"},
        {{"--per-core", "1", "2"}, "unknown argument '2'"},
        {{"--per-core=", "3"}, "unknown argument '3'"},
        {{"--duration", "5s", "--inject-fault", "1", "x"}, "--inject-fault: 'x' is not a processor number"},
        {{"--duration", "5s", "--inject-fault"}, "--inject-fault needs a value"},
        {{"--inject-fault", "1", "2"}, "--inject-fault needs --duration or --per-core"},
        // Of two faults: the values first, then what an option needs, then what it does not go with.
        {{"--per-core", "--workers", "2", "--core-time", "0"}, "--core-time: '0' is not a time"},
        {{"--duration", "5s", "--runs", "2", "--seed", "1"}, "--seed needs --load bursty"},
        {{"--load", "bursty", "--seed", "1", "--load", "steady", "--duration", "5s"}, "--seed needs --load bursty"},
    };
    expect_refused(cases);
}

// The options are set by hand here, without a command line. check_stability_processors either
// refuses them with a message or lets them pass, and stability_processors then gives the
// processors the run uses, in order.
TEST(StabilityOptions, ProcessorsAgainstTheMask) {
    // Processors 2 and 3 are online but not allowed, so a refusal because of the mask can be told
    // from one because a processor is offline.
    const std::vector<int> allowed{0, 1, 4, 5};
    const std::vector<int> online{0, 1, 2, 3, 4, 5};
    const std::vector<int> workers{0, 1, 4, 5};
    struct Case {
        StabilityOptions options;
        const char* refusal;  // nullptr: accepted
        std::vector<int> used;
        std::vector<int> online = {};  // empty: 0 to 5
    };
    StabilityOptions per_core_default;
    per_core_default.per_core = true;
    StabilityOptions per_core_listed = per_core_default;
    per_core_listed.per_core_list = {5, 0};
    // Processor 1 is allowed, so the refusal must name only 2 and 3 and not the whole list.
    StabilityOptions outside = per_core_default;
    outside.per_core_list = {1, 2, 3};
    StabilityOptions inject_listed = per_core_listed;
    inject_listed.inject_fault = {0};
    // Processor 1 is within the mask, but the run visits only 5 and 0: a fault can be injected
    // only on a processor the run uses.
    StabilityOptions inject_unlisted = per_core_listed;
    inject_unlisted.inject_fault = {1};
    StabilityOptions duration;
    duration.duration_ms = 1000;
    duration.inject_fault = {4, 1};
    StabilityOptions duration_outside = duration;
    duration_outside.inject_fault = {2};
    // Processor 4 offline: the mask keeps it, the system's online list does not.
    const std::vector<int> four_offline{0, 1, 2, 3, 5};
    // The mask allows both 5 and 4, so only the online list can refuse this one, and it names 4
    // alone.
    StabilityOptions offline_listed = per_core_default;
    offline_listed.per_core_list = {5, 4};
    // The injection on 4 is cleared because it would be refused with 4 offline. What remains shows
    // that a run without a list leaves 4 out and uses 0, 1 and 5, while a processor named outright
    // is refused.
    StabilityOptions duration_plain = duration;
    duration_plain.inject_fault.clear();
    StabilityOptions offline_injected = duration;
    offline_injected.inject_fault = {4};
    // Two listed processors at 10 s each make a cycle of 20 s. A duration of 19 s is refused, and
    // one of exactly 20 s is enough.
    StabilityOptions short_cycle = per_core_listed;
    short_cycle.core_time_ms = 10'000;
    short_cycle.duration_ms = 19'000;
    StabilityOptions whole_cycle = short_cycle;
    whole_cycle.duration_ms = 20'000;
    // Zero is less than the cycle's 20 s but is no short run, so the comparison with the cycle
    // must leave it out.
    StabilityOptions until_interrupted = short_cycle;
    until_interrupted.duration_ms = 0;
    // Nearly ten million processors are outside the mask here. The message must fold them into
    // "6-9999999" and not write out each one; the pair 2, 3 stays separate.
    StabilityOptions far_beyond = per_core_default;
    far_beyond.per_core_list = *parse_visit_list("0-9999999");
    const Case cases[] = {
        {per_core_default, nullptr, {0, 1, 4, 5}},
        {per_core_listed, nullptr, {5, 0}},
        {outside, "--per-core: this process may not use processors 2, 3 (it may use 0, 1, 4, 5)", {}},
        {inject_listed, nullptr, {5, 0}},
        {inject_unlisted, "--inject-fault: processor 1 is not one this run uses (5, 0)", {}},
        {duration, nullptr, {0, 1, 4, 5}},
        {duration_outside, "--inject-fault: processor 2 is not one this run uses (0, 1, 4, 5)", {}},
        {offline_listed, "--per-core: processor 4 is offline (online: 0-3, 5)", {}, four_offline},
        {offline_injected, "--inject-fault: processor 4 is offline (online: 0-3, 5)", {}, four_offline},
        {per_core_default, nullptr, {0, 1, 5}, four_offline},
        {duration_plain, nullptr, {0, 1, 5}, four_offline},
        {short_cycle, "--duration 19s is shorter than one cycle of --per-core, 2 processors of --core-time 10s: give at "
                      "least --duration 20s, or leave it out for one cycle", {}},
        {whole_cycle, nullptr, {5, 0}},
        {until_interrupted, nullptr, {5, 0}},
        {far_beyond, "--per-core: this process may not use processors 2, 3, 6-9999999 (it may use 0, 1, 4, 5)", {}},
    };
    for (const Case& c : cases) {
        StabilityOptions options = c.options;
        const std::vector<int>& up = c.online.empty() ? online : c.online;
        const std::optional<std::string> refusal = check_stability_processors(options, allowed, up, workers);
        if (c.refusal == nullptr) {
            // The message after << is evaluated only when the check fails, that is when there is a
            // refusal to dereference.
            EXPECT_FALSE(refusal) << *refusal;
            EXPECT_EQ(c.used, stability_processors(options, workers, up));
        } else {
            // Wrapping the expected text in an optional lets a missing refusal show as a plain
            // mismatch, with no dereference. The whole message is compared, so a change of wording
            // fails here.
            EXPECT_EQ(std::optional<std::string>(c.refusal), refusal);
        }
    }
}

}  // namespace
