#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "run/session/option_table.h"
#include "run/session/options.h"
#include "tests/support/child_process.h"
#include "tests/support/parse_options.h"

namespace {

TEST(Options, GoodCommandLines) {
    struct Case {
        std::vector<std::string> arguments;
        int runs;
        std::optional<int> workers;
        std::optional<std::string> json_path;
    };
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
        ASSERT_TRUE(parsed.options.has_value()) << label << ": " << parsed.err;
        EXPECT_EQ(parsed.options->runs, c.runs) << label;
        EXPECT_EQ(parsed.options->workers, c.workers) << label;
        EXPECT_EQ(parsed.options->json_path, c.json_path) << label;
        EXPECT_EQ(parsed.out, "") << label;
        EXPECT_EQ(parsed.err, "") << label;
    }
}

// --scaling takes three runs a count unless --runs says otherwise, wherever --runs stands, and
// chooses its own worker counts.
TEST(Options, Scaling) {
    const struct {
        std::vector<std::string> arguments;
        int runs;
    } cases[] = {
        {{"--scaling"}, 3},
        {{"--scaling", "--runs", "1"}, 1},
        {{"--runs=5", "--scaling"}, 5},
        {{"--json", "out.json", "--scaling"}, 3},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.arguments);
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.options.has_value()) << label << ": " << parsed.err;
        EXPECT_TRUE(parsed.options->scaling) << label;
        EXPECT_EQ(parsed.options->runs, c.runs) << label;
        EXPECT_FALSE(parsed.options->workers.has_value()) << label;
    }
    EXPECT_FALSE(parse({"--runs", "2"}).options->scaling);
    EXPECT_EQ(parse({}).options->runs, 1);

    const Refusal refusals[] = {
        {{"--scaling", "--workers", "2"}, "--scaling does not go with --workers (the curve has its own worker counts)"},
        {{"--workers=16", "--scaling"}, "--scaling does not go with --workers (the curve has its own worker counts)"},
        {{"--scaling", "--duration", "5s"}, "--scaling does not go with --duration or --per-core"},
        {{"--per-core", "--scaling"}, "--scaling does not go with --duration or --per-core"},
    };
    expect_refused(refusals);
}

// Each refusal is one line on stderr that names what was wrong, and exit code 2.
TEST(Options, BadCommandLines) {
    const Refusal cases[] = {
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
        // An empty value after '=' is a value left out, not a reason to take the next word.
        {{"--runs=", "5"}, "--runs needs a value"},
        {{"--json=", "--runs", "3"}, "--json needs a value"},
        // Every value given is checked, not only the last that counts.
        {{"--runs", "0", "--runs", "3"}, "--runs: '0' is not"},
        {{"--json=-", "--json", "r.json"}, "write ./-"},
        // The program takes no operands: "--" is no way to pass one.
        {{"--runs", "3", "--"}, "unknown argument '--'"},
        {{"--", "--runs", "0"}, "unknown argument '--'"},
        // Of two faults: a value left out, then the values in the order of --help, then the
        // words no option takes, then --help or --version alone.
        {{"--frob", "--workers", "0", "--runs"}, "--runs needs a value"},
        {{"--workers", "0", "--runs", "0"}, "--runs: '0'"},
        {{"--frob", "--json", "-x"}, "--json: '-x' looks like an option"},
        {{"--help", "--json", ""}, "--json needs a file name"},
        {{"--version", "--frob"}, "unknown argument '--frob'"},
        {{"--help=0", "--frob"}, "--help takes no value"},
    };
    expect_refused(cases);
}

// A refused command line gets a record where every --json on it named a file; the record's reason
// is the refusal's own words, the line on stderr without the program's name and "(see --help)".
TEST(Options, RefusalKeepsTheRecordsFileWhereJsonNamedOne) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::string> record;
    } cases[] = {
        {{"--runs", "0", "--json", "r.json"}, "r.json"},
        {{"--json=r.json", "--frob"}, "r.json"},
        {{"--json", "r.json", "--runs"}, "r.json"},                  // a value left out after it
        {{"--json", "r.json", "--help=0"}, "r.json"},                // refused before the words are read
        {{"--help", "--json", "r.json"}, "r.json"},                  // --help not alone
        {{"--json", "a.json", "--json", "b.json", "--runs", "0"}, "b.json"},  // the last counts
        {{"--json", "./-r", "--frob"}, "./-r"},
        {{"--duration", "1s", "--json", "r.json", "--scaling"}, "r.json"},
        // No file named: nothing to write.
        {{"--runs", "0"}, std::nullopt},
        {{"--json"}, std::nullopt},
        {{"--json="}, std::nullopt},
        {{"--json", "-x"}, std::nullopt},
        {{"--json", "", "--frob"}, std::nullopt},
        {{"--json", "r.json", "--json"}, std::nullopt},              // the last --json has no value
        {{"--json=-", "--json", "r.json"}, std::nullopt},            // one of them is refused
        {{"--runs", "--json", "r.json"}, std::nullopt},              // --json is --runs's value
        {{"--frob", "--", "--json", "r.json"}, std::nullopt},        // after "--" nothing is read
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.arguments);
        const ParsedCommandLine parsed = parse(c.arguments);
        ASSERT_FALSE(parsed.options.has_value()) << label;
        EXPECT_EQ(parsed.refused_record, c.record) << label;
        EXPECT_EQ("bench-x: " + parsed.refusal + " (see --help)\n", parsed.err) << label;
    }
    // Help, the version and a command line that runs are no refusals.
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"--version"}, {"--json", "r.json"}}) {
        const ParsedCommandLine parsed = parse(arguments);
        EXPECT_FALSE(parsed.refused_record.has_value()) << ::testing::PrintToString(arguments);
        EXPECT_EQ(parsed.refusal, "");
    }
}

// Sixteen, the standard count, is always allowed; a larger machine allows all its processors up
// to the driver's most.
TEST(Options, WorkerBound) {
    const struct {
        int processors;
        int last_allowed;
    } cases[] = {{1, 16}, {2, 16}, {15, 16}, {16, 16}, {64, 64}, {5000, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        const ParsedCommandLine allowed =
            parse({"--workers", std::to_string(c.last_allowed)}, RunDesign::WorkersPerView, c.processors);
        ASSERT_TRUE(allowed.options.has_value()) << allowed.err;
        EXPECT_EQ(allowed.options->workers, c.last_allowed);
        const ParsedCommandLine refused =
            parse({"--workers", std::to_string(c.last_allowed + 1)}, RunDesign::WorkersPerView, c.processors);
        EXPECT_FALSE(refused.options.has_value());
        EXPECT_NE(refused.err.find("from 1 to " + std::to_string(c.last_allowed) + " "), std::string::npos) << refused.err;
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
    for (const char* part : {"--runs N", "--workers N", "--json FILE", "--help", "--version", "1 to 100", "1 to 16 here",
                             "\n  0  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ", "\n  6  "}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }

    // Read in an 80-column terminal without wrapping.
    for (const std::string& line : split_lines(help.out)) EXPECT_LE(line.size(), 79u) << line;

    const ParsedCommandLine version = parse({"--version"});
    EXPECT_FALSE(version.options.has_value());
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "bench-x 1.2.3\n");
}

// bench-stability has no score: its --workers speaks of the check, where a kernel's program
// speaks of the score.
TEST(Options, TheMixsWorkersHelpSpeaksOfNoScore) {
    const auto workers_help = [](bool mix) {
        const char* argv[] = {"bench-x", "--help"};
        const std::string out = parse_command_line(2, argv, "bench-x", "1.2.3", kProcessors, RunDesign::WorkersPerView, mix).out;
        const std::size_t begin = out.find("\n  --workers N");
        EXPECT_NE(std::string::npos, begin) << out;
        return out.substr(begin, out.find("\n  --", begin + 1) - begin);
    };
    const std::string mix = workers_help(true);
    EXPECT_EQ(std::string::npos, mix.find("score")) << mix;
    EXPECT_NE(std::string::npos, mix.find("every row is checked whatever the count")) << mix;
    EXPECT_NE(std::string::npos, workers_help(false).find("one-core score"));
}

// A wide program's help says that its runs keep their workers and are timed to the microsecond,
// so that its scores do not compare with earlier versions'; the classic programs' says nothing of it.
TEST(Options, HelpSaysHowTheRunsAreTimed) {
    const std::string classic = parse({"--help"}).out;
    const std::string wide = parse({"--help"}, RunDesign::WorkersPerRun).out;
    EXPECT_NE(classic.find("too short to time (under 4 ms)"), std::string::npos) << classic;
    EXPECT_EQ(classic.find("microsecond"), std::string::npos) << classic;
    EXPECT_NE(wide.find("too short to time (under 1 ms)"), std::string::npos) << wide;
    EXPECT_NE(wide.find("keeps its workers for the whole run"), std::string::npos) << wide;
#if defined(__x86_64__)
    EXPECT_NE(wide.find("not comparable with those\nof its earlier versions"), std::string::npos) << wide;
#else
    EXPECT_NE(wide.find("not comparable with the other aarch64 program's"), std::string::npos) << wide;
#endif
    for (const std::string& line : split_lines(wide)) EXPECT_LE(line.size(), 79u) << line;
}

// The help as it was written by hand before it was made from the options table, to the byte.
TEST(Options, HelpIsTheTextScriptsAndPagesQuote) {
    const std::string expected = R"(Usage: bench-x [--runs N] [--workers N] [--scaling] [--json FILE]
               [--prometheus FILE]
       bench-x --duration TIME | --per-core [LIST] [stability options]
       bench-x --health-check [stability options]
       bench-x --help | --version

A floating-point throughput benchmark: renders eight fixed views of the
Mandelbrot set five times over with sixteen worker threads pinned to
processors 0 to 15, counts every iteration and reports the speed. Every run
does the same work; the options only repeat it, spread it over other worker
counts or record it.

Options (--name N and --name=N alike):
  --runs N      N complete runs, 1 to 100; a progress line after each, the
                median on the report line, min, median, max and spread in
                the summary
  --workers N   N workers, 1 to 16 here (sixteen, or the processors
                this process may use where they are more), pinned to 0
                to N-1 or else to the first N it may use; any count but
                16 is not the standard score. 1 gives the one-core score
  --scaling     the workload at 1, 2, 4, ... workers up to the processors this
                process may use, and sixteen; --runs each (default 3); a
                table on stderr, sixteen's median on the report line
  --json FILE   also write the runs, their conditions and the result as one
                JSON document (not the file stdout or stderr goes to), for
                every outcome from here on, with its exit code and reason; a
                regular FILE is replaced whole or left empty, never half
                written. A name that starts with '-' is written ./-name
  --prometheus FILE  also write the run's metrics for Prometheus
                (node_exporter's textfile collector reads *.prom files), for
                every outcome the record has; replaced whole as --json is
  --help        this text
  --version     the program's version

Stability test (not the standard score; every row is checked):
  --duration TIME   passes over the views again and again for TIME (90s,
                    10m, 2h; 0: until interrupted)
  --health-check    a stability test of every core that ends by --deadline,
                    then one status line on stdout: OK, FAULT or UNKNOWN
  --deadline TIME   --health-check's end, from the process's start (default
                    50s; at least 2s)
  --exit-codes own|monitor|problem  monitor: 0 OK, 2 CRITICAL, 3 UNKNOWN;
                    problem: 0 OK, 1 FAULT, 2 UNKNOWN; own (default): the
                    exit codes below
  --per-core [LIST] one worker at a time on each listed processor in turn
                    (default: every one this process may use); one cycle
                    unless --duration is longer
  --core-time TIME  each processor's turn with --per-core (default 60s)
  --load steady|bursty|light  bursty: bursts and idle gaps up to 1 s;
                    light: 1-4 rows, then 1-100 ms idle, per worker
  --seed N          the bursts' seed (default: a fresh one, recorded)
  --stop-on-error   end at the first miscount
  --skip-failed     leave a processor that miscounted out of later cycles
  --hang-after TIME a view whose rows stop advancing this long is a hang
                    (default 30s)
  --events FILE     JSON Lines as the run goes, each turn and miscount synced
  --resume FILE     go on with a --per-core run that stopped (a crash), from
                    its --events FILE; alone, or with --json, --prometheus
  --inject-fault P  add one to the first row processor P renders in each
                    pass, to prove the check (P may be a list)
  A table per processor and a verdict follow on stderr; exit code 3 for any
  miscount, also after a signal; 9 when a processor was not tested.

stdout: two lines, the caption and
  "Speed [million iterations / second] : N.NNN  "; with --health-check
  one status line in their place.
stderr: one summary line (processor, processors available, workers pinned,
real-time scheduling, display, frames, iterations, elapsed time, result
check) and a line for each condition that makes the score not comparable.

Exit codes:
  0  the run completed and every pass counted what this build must count
  2  usage: an option or value this program does not take, or a FILE it
     cannot write; nothing is run
  3  the result check failed: a pass counted otherwise; the score shown is
     not valid
  4  a worker thread could not be created, or memory ran out before the
     runs; no score
  5  the run was too short to time (under 4 ms); no score
  6  the report (or this text) could not be written to stdout, or stdout
     did not close cleanly, or the --json record or the --prometheus
     metrics could not be written, or memory ran out after the runs
  7  the display connection was lost; the run went on without the screen
     and verified
  8  this processor lacks the instruction set this program's kernel needs
     (AVX2 for bench-avx2, AVX-512F for bench-avx512); nothing is run
  9  stability test: a processor it was to test was not tested (its pin
     failed); the verdict names it
  10 --health-check: other runs held the machine up to its latest start;
     nothing was tested
  128+N  ended by signal N (a window gives the desktop back first)
)";
    EXPECT_EQ(parse({"--help"}).out, expected);
}

// What the table says of each option holds for every option alike: --help lists each once, in
// its block; a value left out, or given to a flag, is refused in the same words.
TEST(Options, EveryOptionOfTheTable) {
    const std::string help = parse({"--help"}).out;
    const std::string stability_block = help.substr(help.find("\nStability test"));
    std::vector<std::string> listed;
    for (const std::string& line : split_lines(help)) {
        if (line.starts_with("  --")) listed.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
    std::vector<std::string> names;
    for (const OptionSpec& option : option_table()) names.emplace_back(option.name);
    EXPECT_EQ(listed, names) << help;

    for (const OptionSpec& option : option_table()) {
        const std::string name(option.name);
        SCOPED_TRACE(name);
        const bool stability_only = (option.modes & kStandardRun) == 0;
        EXPECT_EQ(stability_block.find("\n  " + name + " ") != std::string::npos, stability_only) << help;
        std::string says;
        std::vector<std::string> arguments;
        if (option.kind == ValueKind::None) {
            arguments = {name + "=1"};
            says = name + " takes no value";
        } else if (option.words == ValueWords::Optional) {
            continue;
        } else {
            arguments = {"--duration", "5s", name};
            says = name + " needs a value";
        }
        const Refusal refusal[] = {{arguments, says.c_str()}, {{name + "="}, says.c_str()}};
        expect_refused(refusal);
    }
}

}  // namespace
