/*
 * Checks how a command line becomes options, a refusal or a printed text. The parse helper returns
 * all of it: the options if there are any, the exit code and what went to each output stream. A
 * good line gives options and prints nothing; a bad one gives no options, code 2 and one line on
 * stderr; help and version also give no options, but code 0 and text on stdout. Missing options
 * alone therefore do not mean an error. The worker bound depends on the processor count and the
 * help text on the run design too, so some tests pass these to parse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/session/options.h"
#include "tests/support/child_process.h"
#include "tests/support/parse_options.h"

namespace {

TEST(Options, GoodCommandLines) {
    // An option that was not given stays empty for workers and json_path, while runs falls back to
    // 1. So "--workers 16" and no --workers at all are told apart.
    struct Case {
        std::vector<std::string> arguments;
        int runs;
        std::optional<int> workers;
        std::optional<std::string> json_path;
    };
    // Both spellings, with a space and with an equals sign, must give the same result. 1 and 100
    // are the ends of the range for runs, and "010" is ten, not an octal eight. Each row states
    // all three values, so an option that disturbs another one shows up.
    const Case cases[] = {
        {{}, 1, std::nullopt, std::nullopt},
        {{"--runs", "5"}, 5, std::nullopt, std::nullopt},
        {{"--runs=5"}, 5, std::nullopt, std::nullopt},
        {{"--runs", "1"}, 1, std::nullopt, std::nullopt},
        {{"--runs", "100"}, 100, std::nullopt, std::nullopt},
        {{"--runs", "010"}, 10, std::nullopt, std::nullopt},
        {{"--workers", "1"}, 1, 1, std::nullopt},
        {{"--workers=15"}, 1, 15, std::nullopt},
        // The standard count, asked for by name, on a machine with fewer processors.
        {{"--workers", "16"}, 1, 16, std::nullopt},
        {{"--json", "out.json"}, 1, std::nullopt, "out.json"},
        {{"--json=out.json", "--runs", "3", "--workers", "2"}, 3, 2, "out.json"},
        {{"--json", "./--help"}, 1, std::nullopt, "./--help"},
        // The last of a repeated option counts, as with getopt_long.
        {{"--runs", "3", "--runs=4"}, 4, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string label = ::testing::PrintToString(c.arguments);
        const ParsedCommandLine parsed = parse(c.arguments);
        // Must be an ASSERT, as the lines below dereference the options. It ends the whole test,
        // so the rows after a failing one are not tried.
        ASSERT_TRUE(parsed.options.has_value()) << label << ": " << parsed.err;
        EXPECT_EQ(parsed.options->runs, c.runs) << label;
        // Compares optionals: an empty one equals only an empty one, so a parser that filled in a
        // default count would fail here.
        EXPECT_EQ(parsed.options->workers, c.workers) << label;
        EXPECT_EQ(parsed.options->json_path, c.json_path) << label;
        EXPECT_EQ(parsed.out, "") << label;
        EXPECT_EQ(parsed.err, "") << label;
    }
}

// Each refusal is one line on stderr that names what was wrong, and exit code 2.
TEST(Options, BadCommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        // A part of the message, not all of it; several rows give just the piece that matters to
        // them.
        const char* says;
    };
    // A number is digits only: a sign, a point, a hexadecimal prefix or an exponent is refused.
    // 99999999999 does not fit a 32-bit int and must be refused, not wrapped to some smaller
    // value. A negative number after --runs is read as its value and refused as such, not as an
    // unknown option. Unlike getopt_long, the parser takes no shortened names, so "--ru" is
    // unknown. Help and version stand alone and take no value, not even an empty one.
    const Case cases[] = {
        {{"--runs", "0"}, "--runs: '0' is not a whole number from 1 to 100"},
        {{"--runs", "-1"}, "--runs: '-1' is not a whole number from 1 to 100"},
        {{"--runs=-1"}, "--runs: '-1' is not a whole number from 1 to 100"},
        {{"--runs", "abc"}, "--runs: 'abc' is not a whole number from 1 to 100"},
        {{"--runs", "101"}, "--runs: '101' is not a whole number from 1 to 100"},
        {{"--runs", "2.5"}, "'2.5' is not a whole number"},
        {{"--runs", "0x10"}, "'0x10' is not a whole number"},
        {{"--runs", "1e1"}, "'1e1' is not a whole number"},
        {{"--runs", "+5"}, "'+5' is not a whole number"},
        {{"--runs", "99999999999"}, "'99999999999' is not a whole number"},
        {{"--runs"}, "--runs needs a value"},
        {{"--runs="}, "--runs needs a value"},
        // As with getopt_long, the word after the option is its value.
        {{"--runs", "--workers", "2"}, "--runs: '--workers' is not a whole number"},
        {{"--workers", "0"}, "--workers: '0' is not a whole number from 1 to 16 (sixteen, or the processors this "
                             "process may use where they are more)"},
        {{"--workers", "17"}, "'17' is not a whole number from 1 to 16"},
        {{"--workers"}, "--workers needs a value"},
        {{"--json"}, "--json needs a value"},
        {{"--json="}, "--json needs"},
        // The next option is not taken for a file name.
        {{"--json", "--help"}, "--json: '--help' looks like an option, not a file name; to name such a file, write "
                               "./--help"},
        {{"--json", "--runs", "3"}, "write ./--runs"},
        {{"--json=-"}, "write ./-"},
        {{"--frob"}, "unknown argument '--frob'"},
        {{"--views=3"}, "unknown argument '--views=3'"},
        {{"fast"}, "unknown argument 'fast'"},
        {{"-r", "3"}, "unknown argument '-r'"},
        {{"--ru", "3"}, "unknown argument '--ru'"},
        {{"--runs", "3", "4"}, "unknown argument '4'"},
        {{"one", "two"}, "unknown argument 'one'"},  // the first, in the order given
        {{"--help=0"}, "--help takes no value"},
        {{"--help=true"}, "--help takes no value"},
        {{"--help="}, "--help takes no value"},
        {{"--version=false"}, "--version takes no value"},
        {{"--runs", "2", "--version={}"}, "--version takes no value"},
        {{"--help", "--version"}, "give --help or --version alone"},
        {{"--help", "--runs", "3"}, "give --help or --version alone"},
    };
    for (const Case& c : cases) {
        const std::string label = ::testing::PrintToString(c.arguments);
        const ParsedCommandLine parsed = parse(c.arguments);
        // An EXPECT is enough, since the options are not dereferenced; the remaining rows are
        // still tried.
        EXPECT_FALSE(parsed.options.has_value()) << label;
        EXPECT_EQ(parsed.exit_code, 2) << label;
        EXPECT_EQ(parsed.out, "") << label;
        // Searching backwards from position 0 can match only at the start, so this asks that the
        // message begins with the program's name.
        EXPECT_EQ(parsed.err.rfind("bench-x: ", 0), 0u) << label << ": " << parsed.err;
        EXPECT_NE(parsed.err.find(c.says), std::string::npos) << label << ": " << parsed.err;
        // Together with the next check, this means one complete line: a single newline, and it is
        // the last character.
        EXPECT_EQ(std::count(parsed.err.begin(), parsed.err.end(), '\n'), 1) << label << ": " << parsed.err;
        EXPECT_EQ(parsed.err.back(), '\n') << label;
    }
}

// Sixteen, the standard count, is always allowed; a larger machine allows all its processors up
// to the driver's most.
TEST(Options, WorkerBound) {
    // One processor and fifteen both still allow 16 workers; 64 allow 64 and refuse 65; 5000 are
    // cut to 1024, so 1025 is refused.
    const struct {
        int processors;
        int last_allowed;
    } cases[] = {{1, 16}, {2, 16}, {15, 16}, {16, 16}, {64, 64}, {5000, 1024}};
    for (const auto& c : cases) {
        // Adds the processor count to each failure message until the end of this pass through the
        // loop.
        SCOPED_TRACE(c.processors);
        // The bound is tried from both sides, the largest count accepted and then one more
        // refused, so a bound that is off by one either way fails.
        const ParsedCommandLine allowed =
            parse({"--workers", std::to_string(c.last_allowed)}, RunDesign::WorkersPerView, c.processors);
        ASSERT_TRUE(allowed.options.has_value()) << allowed.err;
        EXPECT_EQ(allowed.options->workers, c.last_allowed);
        const ParsedCommandLine refused =
            parse({"--workers", std::to_string(c.last_allowed + 1)}, RunDesign::WorkersPerView, c.processors);
        EXPECT_FALSE(refused.options.has_value());
        // The space after the number matters: without it, "from 1 to 64" would also be found in
        // "from 1 to 640".
        EXPECT_NE(refused.err.find("from 1 to " + std::to_string(c.last_allowed) + " "), std::string::npos) << refused.err;
        // The help must name the same bound that the parser enforces for this processor count.
        const std::string help = parse({"--help"}, RunDesign::WorkersPerView, c.processors).out;
        EXPECT_NE(help.find("1 to " + std::to_string(c.last_allowed) + " here"), std::string::npos) << help;
    }
}

TEST(Options, HelpListsEveryOptionAndExitCode) {
    const ParsedCommandLine help = parse({"--help"});
    EXPECT_FALSE(help.options.has_value());
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: bench-x ", 0), 0u) << help.out;
    // Each exit code is looked for at the start of a line with two spaces on either side, so that
    // a digit elsewhere in the text cannot stand in for it. "1 to 16 here" holds for the processor
    // count that parse uses when none is given.
    for (const char* part : {"--runs N", "--workers N", "--json FILE", "--help", "--version", "1 to 100", "1 to 16 here",
                             "\n  0  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ", "\n  6  "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    // Read in an 80-column terminal without wrapping.
    for (const std::string& line : split_lines(help.out)) EXPECT_LE(line.size(), 79u) << line;

    const ParsedCommandLine version = parse({"--version"});
    EXPECT_FALSE(version.options.has_value());
    EXPECT_EQ(version.exit_code, 0);
    // The whole output is compared, so any extra line or a missing newline fails.
    EXPECT_EQ(version.out, "bench-x 1.2.3\n");
}

// A wide program's help says that its runs keep their workers and are timed to the microsecond,
// so that its scores do not compare with earlier versions'; the classic programs' says nothing of it.
TEST(Options, HelpSaysHowTheRunsAreTimed) {
    // Without a run design, parse gives the classic programs' help.
    const std::string classic = parse({"--help"}).out;
    const std::string wide = parse({"--help"}, RunDesign::WorkersPerRun).out;
    EXPECT_NE(classic.find("too short to time (under 4 ms)"), std::string::npos) << classic;
    // Fails if the wide programs' wording is printed whatever the design.
    EXPECT_EQ(classic.find("microsecond"), std::string::npos) << classic;
    EXPECT_NE(wide.find("too short to time (under 1 ms)"), std::string::npos) << wide;
    EXPECT_NE(wide.find("keeps its workers for the whole run"), std::string::npos) << wide;
    // The line break is part of the expected text, so wrapping this paragraph of the help
    // differently means changing this string too.
    EXPECT_NE(wide.find("not comparable with those\nof its earlier versions"), std::string::npos) << wide;
    // The wide help has text of its own, which the width check on the default help does not reach.
    for (const std::string& line : split_lines(wide)) EXPECT_LE(line.size(), 79u) << line;
}

}  // namespace
