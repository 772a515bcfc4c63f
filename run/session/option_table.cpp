/*
 * Keeps one static table of options, each entry with its limits, its texts and a function that
 * puts a read value into BenchOptions, and answers questions about that table. A caller finds an
 * entry by name, reads the value the entry describes, and hands it to the entry's store function,
 * which is null where there is nothing to store. The lists made for help and usage hold pointers
 * into the table, so they stay good as long as the program runs. The order of the entries matters:
 * it is the order of those lists, and the shorter table is cut from its end.
 */
#include "run/session/option_table.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/kernel_table.h"
#include "run/drive/run_shape.h"

namespace {

// The `most` of an entry with no upper limit in this table: 2^64 - 1, all that a std::uint64_t can
// hold. It has to be written out, because an entry that leaves `most` away gets 0. A limit that
// only the page text tells, such as the 366 days of --duration, is not in this number.
constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();

// Read from the table as the program is built: the table points at every kernel, and a program
// links only its own.
constexpr auto kKernelNameArray = [] {
    // Evaluated while compiling, so kKernelTable and its names must be usable in constant
    // expressions. The array takes its size from the table, and a kernel added there appears here
    // without a change. What is kept are views of the names' characters, not copies; a constexpr
    // result can only point at storage that lasts as long as the program.
    std::array<std::string_view, kKernelTable.size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kKernelTable[i].name;
    return names;
}();
// Must stand above kOptions. Both are built at program start, and variables of one file are built
// from top to bottom; the entries for --kernels and --inject-kernel copy this vector into their
// `choices`, so below the table it would not be constructed yet when they read it. For the same
// reason, code that runs during another file's start-up cannot count on either of them.
const std::vector<std::string_view> kKernelNames(kKernelNameArray.begin(), kKernelNameArray.end());

// In the order of --help, which is also the order in which values and rules are checked.
const OptionSpec kOptions[] = {
    {.name = "--runs",
     .value_name = "N",
     .kind = ValueKind::Count,
     .modes = kStandardRun,
     .least = 1,
     .most = kMaxRuns,
     .refusal = "not a whole number from 1 to {most}",
     .help = {"N complete runs, 1 to {most}; a progress line after each, the",
              "median on the report line, min, median, max and spread in", "the summary"},
     .page = "Do _N_ complete runs, 1 to @MAX_RUNS@, each its own timed region with fresh\n"
             "workers and its own result check. After each (when _N_ is above 1) a progress line\n"
             "on stderr; the report line carries the median score, and the summary adds the\n"
             "runs, min, median, max and the spread, (max − min) / median.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.runs = static_cast<int>(v.number); }},
    {.name = "--workers",
     .value_name = "N",
     .kind = ValueKind::Count,
     .modes = kBothRuns,
     .least = 1,
     .most = kMaxWorkers,
     .most_is_worker_limit = true,
     .refusal = "not a whole number from 1 to {most} (sixteen, or the processors this process may use where they "
                "are more)",
     .excludes = "--per-core",
     .excludes_reason = "one worker at a time",
     .help = {"N workers, 1 to {most} here (sixteen, or the processors",
              "this process may use where they are more), pinned to 0",
              "to N-1 or else to the first N it may use; any count but",
              "16 is not the standard score. 1 gives the one-core score"},
     .page = "Render each view with _N_ workers instead of sixteen, from 1 to @STANDARD_WORKERS@ or to the\n"
             "processors the process may use where they are more (at most @MAX_WORKERS@).\n"
             "*--workers 1* gives the one-core score. Worker _j_ is pinned to processor _j_, or,\n"
             "where the process may not use all of 0 to _N_-1 (a cpuset 4-7), to the _j_-th it may use\n"
             "(workers beyond those it may use run unpinned; *--workers 16* pins as the standard run).\n"
             "The counts, and so the result check, do not depend on the worker count; the summary\n"
             "and the record mark such a score as not the standard one.",
     .mix_help = {"N workers per view, 1 to {most} here (sixteen, or the",
                  "processors this process may use where they are more);",
                  "every row is checked whatever the count"},
     .mix_page = "Render each view with _N_ workers instead of sixteen, from 1 to @STANDARD_WORKERS@ or to the\n"
                 "processors the process may use where they are more (at most @MAX_WORKERS@).\n"
                 "Every row is checked whatever the count; *--per-core* runs one worker at a time and\n"
                 "does not take it.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.workers = static_cast<int>(v.number); }},
    {.name = "--scaling",
     .kind = ValueKind::None,
     .modes = kStandardRun,
     .excludes = "--workers",
     .excludes_reason = "the curve has its own worker counts",
     .help = {"the workload at 1, 2, 4, ... workers up to the processors this",
              "process may use, and sixteen; --runs each (default 3); a",
              "table on stderr, sixteen's median on the report line"},
     .page = "Run the standard workload at 1, 2, 4, ... workers up to the processors the process\n"
             "may use, at that count and at sixteen, each count a series of *--runs* (default 3).\n"
             "Worker _j_ is pinned to processor _j_ as in the standard run, so a count below the\n"
             "processors uses the lowest-numbered ones; where the process may not use those, it\n"
             "uses the lowest-numbered ones it may. On stderr a table: the workers, the\n"
             "median M iterations/s, the speed-up over one worker, the efficiency (speed-up ÷\n"
             "workers) and the processors used; stdout keeps its two lines, the report line\n"
             "carrying sixteen's median. Where the processors share cores, as SMT siblings say\n"
             "or as an all-core efficiency well below one shows, a warning says so.",
     .store = [](BenchOptions& o, const OptionValue&) { o.scaling = true; }},
    {.name = "--json",
     .value_name = "FILE",
     .kind = ValueKind::File,
     .modes = kBothRuns,
     .help = {"also write the runs, their conditions and the result as one",
              "JSON document (not the file stdout or stderr goes to), for",
              "every outcome from here on, with its exit code and reason; a",
              "regular FILE is replaced whole or left empty, never half",
              "written. A name that starts with '-' is written ./-name"},
     .page = "Also write the runs, their conditions and the result as one JSON document to\n"
             "_FILE_; stdout stays the two lines. The file is opened, and emptied, before the\n"
             "run: one that cannot be written ends the program with exit status 2 before anything\n"
             "runs. _FILE_ may not be the file that stdout or stderr goes to, and a name that\n"
             "starts with *-* is refused as a mistaken option (write _./-name_). A regular file\n"
             "gets the record whole or not at all (written beside it and renamed over it); once\n"
             "_FILE_ itself is valid, every outcome leaves a record of its own, a command line\n"
             "refused for another option (its reason), a refused processor or memory that ran out\n"
             "included. A FIFO without a reader is waited for, with a note. The record holds\n"
             "the program, version, kernel, compiler and flags, the time, the host, the worker\n"
             "count, the verdict's kind, each\n"
             "run's score, pass totals, iterations, elapsed time and verdict, the statistics of\n"
             "the runs, the warnings, the exit status, and the measuring conditions (processors,\n"
             "cgroup, frequency governors, load, hypervisor).",
     .store = [](BenchOptions& o, const OptionValue& v) { o.json_path = v.text; }},
    {.name = "--prometheus",
     .value_name = "FILE",
     .kind = ValueKind::File,
     .modes = kBothRuns,
     .help = {"also write the run's metrics for Prometheus",
              "(node_exporter's textfile collector reads *.prom files), for",
              "every outcome the record has; replaced whole as --json is"},
     .page = "Also write the run's metrics to _FILE_ in Prometheus's text exposition format, as\n"
             "node_exporter's textfile collector reads them (give the file a *.prom* ending). Every\n"
             "outcome that leaves a *--json* record leaves its metrics, and _FILE_ is opened, checked\n"
             "and replaced whole as the record's is (exit status 2 before anything runs for one that\n"
             "cannot be written, 6 after the run). The names start with *mandelbrot_bench_* and carry\n"
             "the labels _program_ and _mode_: the exit status, whether the run verified, its start and\n"
             "its duration in seconds, an info metric with the kernel and the version; the score in\n"
             "iterations per second of a verified standard run (and of each worker count of\n"
             "*--scaling*); a stability run's rate, its finding as a label, and each processor's rows\n"
             "checked, miscounts and (*--per-core*) one-core rate, labelled with its processor, core\n"
             "and package.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.prometheus_path = v.text; }},
    {.name = "--help",
     .kind = ValueKind::None,
     .modes = kStandardRun,
     .help = {"this text"},
     .page = "Print what the program does, its options and its exit statuses, and exit."},
    {.name = "--version",
     .kind = ValueKind::None,
     .modes = kStandardRun,
     .help = {"the program's version"},
     .page = "Print the program's version and exit."},
    {.name = "--duration",
     .value_name = "TIME",
     .kind = ValueKind::Time,
     .modes = kStabilityRun,
     .starts_mode = true,
     .least = 0,
     .most = kNoBound,
     .refusal = "not a time like 90s, 10m or 2h (0: until interrupted)",
     .excludes = "--health-check",
     .excludes_reason = "the check's time comes from --deadline",
     .help = {"passes over the views again and again for TIME (90s,", "10m, 2h; 0: until interrupted)"},
     .page = "Test the machine's stability for _TIME_: a number of seconds, minutes or hours\n"
             "(*90s*, *10m*, *2h*; at most 366 days), or *0* (also *0s*, *0m*, *0h*) to go on until\n"
             "interrupted. With *--per-core*, not shorter than one cycle of its turns. Passes\n"
             "over the eight views again and again with sixteen workers per view (or *--workers*\n"
             "_N_), and checks every image row's count against the count it must have. Not the\n"
             "standard score.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.duration_ms = v.number; }},
    {.name = "--health-check",
     .kind = ValueKind::None,
     .modes = kStabilityRun,
     .starts_mode = true,
     .excludes = "--per-core",
     .excludes_reason = "the check tests every core at once",
     .help = {"a stability test of every core that ends by --deadline,",
              "then one status line on stdout: OK, FAULT or UNKNOWN"},
     .page = "A bounded stability test for schedulers and monitors: every core at once, as\n"
             "*--duration*, for 10 s or what fits before *--deadline*, whichever is shorter. It\n"
             "waits first while other runs of these programs hold the machine (see FILES). stdout\n"
             "is one status line of at most 80 characters in place of the two standard lines,\n"
             "starting with its kind: *OK* (no miscount), *FAULT* (the processors that miscounted or\n"
             "stopped making progress) or *UNKNOWN* (why it cannot tell: *busy* when other runs\n"
             "held the machine up to the latest start, exit status 10). stderr has the table and the\n"
             "verdict as with *--duration*.",
     .store = [](BenchOptions& o, const OptionValue&) { o.stability.health_check = true; }},
    {.name = "--deadline",
     .value_name = "TIME",
     .kind = ValueKind::Time,
     .modes = kStabilityRun,
     .least = 2000,
     .most = kNoBound,
     .refusal = "not a time of 2s or more like 4s, 50s or 1m",
     .needs = "--health-check",
     .help = {"--health-check's end, from the process's start (default", "50s; at least 2s)"},
     .page = "The latest end of *--health-check*, counted from the process's start: a _TIME_ as for\n"
             "*--duration*, at least 2s (default 50s, under the 60 s after which slurmd kills a\n"
             "health check; 3s fits a plugin time-out of 5 s). The wait for other runs, the test\n"
             "and the end's writing all fit in it: the test's rows stop where its time is up,\n"
             "mid-view. On a machine whose processors are all busy the process can end a second or\n"
             "two later: its worker threads need a turn to end.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.deadline_ms = v.number; }},
    {.name = "--exit-codes",
     .value_name = "own|monitor|problem",
     .kind = ValueKind::Choice,
     .modes = kStabilityRun,
     .choices = {"own", "monitor", "problem"},
     .refusal = "not own, monitor or problem",
     .help = {"monitor: 0 OK, 2 CRITICAL, 3 UNKNOWN;",
              "problem: 0 OK, 1 FAULT, 2 UNKNOWN; own (default): the", "exit codes below"},
     .page = "Tell the outcome in the exit status of another convention. *monitor*, the classic\n"
             "monitoring plugins': 0 OK (verified, no miscount), 2 CRITICAL (a miscount or a processor\n"
             "that stopped making progress: exit status 3 below), 3 UNKNOWN (every other status,\n"
             "a usage error included); 1 WARNING is not used. *problem*, a problem detector's custom\n"
             "plugins': 0, 1 and 2 for the same three. *own*, the default: the table below. The\n"
             "record keeps the table's status.",
     .store =
         [](BenchOptions& o, const OptionValue& v) {
             // Own has no test of its own: any text but the first two ends there. A word added to
             // `choices` therefore needs a branch here too, or it would be accepted and stored as
             // Own without a message.
             o.exit_codes = v.text == "monitor" ? ExitConvention::Monitor
                            : v.text == "problem" ? ExitConvention::Problem
                                                  : ExitConvention::Own;
         }},
    {.name = "--per-core",
     .value_name = "[LIST]",
     .kind = ValueKind::Processors,
     .words = ValueWords::Optional,
     .modes = kStabilityRun,
     .starts_mode = true,
     .refusal = "not a list of processors like 0-3,8 (each once)",
     .help = {"one worker at a time on each listed processor in turn",
              "(default: every one this process may use); one cycle", "unless --duration is longer"},
     .page = "Test one processor at a time: one worker, pinned to each processor of _LIST_ in\n"
             "turn (numbers and ranges such as *0-3,8*, each once, visited in the order given;\n"
             "default: every processor the process may use) for *--core-time* each, the others\n"
             "idle, so that each core reaches its single-core clock. One cycle, or cycles until\n"
             "*--duration* ends. Every row is checked, as with *--duration*.",
     .store =
         [](BenchOptions& o, const OptionValue& v) {
             // A flag of its own is needed because an empty list is a valid value: with LIST left
             // out, v.processors is empty, and the list alone could not tell a bare --per-core
             // from no --per-core.
             o.stability.per_core = true;
             // Assigned, not appended: if this is called for 0-3 and then for 8, the list is just
             // 8. The order is kept as given, since it is the order of the turns.
             o.stability.per_core_list = v.processors;
         }},
    {.name = "--core-time",
     .value_name = "TIME",
     .kind = ValueKind::Time,
     .modes = kStabilityRun,
     .least = 1,
     .most = kNoBound,
     .refusal = "not a time like 90s, 10m or 2h",
     .needs = "--per-core",
     .help = {"each processor's turn with --per-core (default 60s)"},
     .page = "Each processor's turn with *--per-core*: a _TIME_ as for *--duration*, but not 0\n"
             "(default 60s). A turn ends at the first view boundary after its time, so that it\n"
             "lasts up to one view longer (seconds for *bench-fpu*'s one worker).",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.core_time_ms = v.number; }},
    {.name = "--load",
     .value_name = "steady|bursty|light",
     .kind = ValueKind::Choice,
     .modes = kStabilityRun,
     .choices = {"steady", "bursty", "light"},
     .refusal = "not steady, bursty or light",
     .help = {"bursty: bursts and idle gaps up to 1 s;", "light: 1-4 rows, then 1-100 ms idle, per worker"},
     .page = "*bursty*: bursts of work of random length (up to a second) alternate with idle gaps\n"
             "of random length (up to a second), to exercise the transitions between idle and\n"
             "load. *light*: each worker renders 1 to 4 rows, then idles 1 to 100 ms, over and\n"
             "over, as a lightly used machine does: a core whose clock was raised may fail only\n"
             "when it wakes and boosts. *steady*, the default, has no gaps.",
     .store =
         [](BenchOptions& o, const OptionValue& v) {
             // As with the exit conventions, the last case takes every text that is not named
             // before it, so a new load shape needs both its word in `choices` and its branch
             // here. Written in full, `steady` gives the same value as that fallback.
             o.stability.load = v.text == "bursty" ? LoadShape::Bursty
                                : v.text == "light" ? LoadShape::Light
                                                    : LoadShape::Steady;
         }},
    {.name = "--seed",
     .value_name = "N",
     .kind = ValueKind::Count,
     .modes = kStabilityRun,
     .least = 0,
     .most = kNoBound,
     .refusal = "not a whole number from 0 to 2^64 - 1",
     .needs = "--load",
     .needs_values = {"bursty", "light"},
     .help = {"the bursts' seed (default: a fresh one, recorded)"},
     .page = "The seed of the bursts and gaps of *--load bursty* or *light*, 0 to 2^64 − 1 (default: a\n"
             "fresh one). The seed is in the events and the record, so that a run can be\n"
             "repeated.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.seed = v.number; }},
    {.name = "--stop-on-error",
     .kind = ValueKind::None,
     .modes = kStabilityRun,
     .help = {"end at the first miscount"},
     .page = "End at the first miscount; without it the run goes on and counts them.",
     .store = [](BenchOptions& o, const OptionValue&) { o.stability.stop_on_error = true; }},
    {.name = "--skip-failed",
     .kind = ValueKind::None,
     .modes = kStabilityRun,
     .needs = "--per-core",
     .help = {"leave a processor that miscounted out of later cycles"},
     .page = "With *--per-core* over several cycles, leave a processor that miscounted out of\n"
             "the later cycles, so that the time goes to the processors not yet found faulty.\n"
             "Off by default: a processor that fails again and again is itself a finding (how\n"
             "often it fails says how far it is from stable), and a run keeps its order of turns.",
     .store = [](BenchOptions& o, const OptionValue&) { o.stability.skip_failed = true; }},
    {.name = "--hang-after",
     .value_name = "TIME",
     .kind = ValueKind::Time,
     .modes = kStabilityRun,
     .least = 1,
     .most = kNoBound,
     .refusal = "not a time like 30s, 2m or 1h",
     .help = {"a view whose rows stop advancing this long is a hang", "(default 30s)"},
     .page = "A view whose rows stop advancing for _TIME_ (as for *--duration*, but not 0; default\n"
             "30s) has a worker stuck on its processor: it is said, in the events and the verdict, as\n"
             "the processor that stopped making progress, and the exit code is 3. The stuck worker\n"
             "cannot be ended; it is left where it is. With *--per-core* its processor sits out the\n"
             "later turns and the run goes on with the next; otherwise the run ends there.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.hang_after_ms = v.number; }},
    {.name = "--events",
     .value_name = "FILE",
     .kind = ValueKind::File,
     .modes = kStabilityRun,
     .help = {"JSON Lines as the run goes, each turn and miscount synced"},
     .page = "Write the run's events to _FILE_ as they happen, one JSON object per line (the\n"
             "start, every 5 s an interval, each processor's turn, each gap, each miscount and the\n"
             "end), each with its UTC time beside its seconds. The start, each turn's begin and end\n"
             "and each miscount are synced to the disk before the run goes on (the intervals are\n"
             "not), so that a crash or a hang leaves everything up to it and the processor that\n"
             "was under test; the first 1,000 miscounts each a line, later ones summed up before\n"
             "the end, one line per processor, view and row. A name that starts with *-* is refused as\n"
             "with *--json*, and so is a link another user planted in a world-writable sticky folder.\n"
             "_FILE_ is locked for the run (a second run on it is refused) and may not be the *--json*\n"
             "or *--prometheus* file. A failed write is said at once; the run goes on without events\n"
             "and exits 6.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.events_path = v.text; }},
    {.name = "--resume",
     .value_name = "FILE",
     .kind = ValueKind::File,
     .modes = kStabilityRun,
     .help = {"go on with a --per-core run that stopped (a crash), from", "its --events FILE; alone, or with --json, --prometheus"},
     .page = "Go on with the *--per-core* run whose *--events* file is _FILE_ and that has no end:\n"
             "the machine crashed or was reset during it. The run's options, seed and order come\n"
             "from the file's start (give no other option but the outputs *--json* and *--prometheus*);\n"
             "the turns go on after the last that began, in its cycle (a *--duration*'s time left is\n"
             "what the earlier parts did not work), the one whose turn began and never ended is named\n"
             "in the verdict (the machine stopped while it was under test, with its kernel under the\n"
             "mix; exit status 3), and the events go on in _FILE_. The table, the verdict and the\n"
             "record cover the whole run. An all-core run has no turns to go on from and is refused.\n"
             "A file whose run ended, of another program, or naming processors this process cannot\n"
             "use now is refused with exit status 2.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.resume_path = v.text; }},
    {.name = "--inject-fault",
     .value_name = "P",
     .kind = ValueKind::Processors,
     .words = ValueWords::Several,
     .modes = kStabilityRun,
     .refusal = "not a processor number",
     .help = {"add one to the first row processor P renders in each", "pass, to prove the check (P may be a list)"},
     .page = "The worker on processor _P_ (or on each processor of a list) adds one to the count\n"
             "of the first row it renders in each pass, after the kernel and before the check:\n"
             "it proves the check on a sound machine. The report names the processor, view, row\n"
             "and pass, the verdict says the miscounts were injected, and the exit status is 3.\n"
             "_P_ must be a processor the run uses.",
     .store =
         [](BenchOptions& o, const OptionValue& v) {
             // Each processor once, however long the lists: marked, not searched for.
             std::vector<int>& ids = o.stability.inject_fault;
             // Starting at 0 gives the marks at least one element even when both lists are empty.
             // An example for the whole function: with 2 stored already and the list 5, 2, 5
             // given, the highest is 5 and six marks are made; 2 is marked beforehand, the first 5
             // is appended, and 2 and the second 5 are passed over, which leaves 2, 5.
             int highest = 0;
             // The stored ids count towards the highest as well as the new ones, because both
             // index the marks below: with 9 stored and 1 given, ten marks are needed, not two.
             for (const int id : ids) highest = std::max(highest, id);
             for (const int id : v.processors) highest = std::max(highest, id);
             // One more than the highest id, as that id is itself an index. The ids must be zero
             // or above to serve as indexes. The space grows with the highest number and not with
             // the length of the lists, at one bit each in the usual std::vector<bool>.
             std::vector<bool> named(static_cast<std::size_t>(highest) + 1);
             // The option may be repeated, and each time adds to what is stored. Marking the
             // earlier ids first keeps a processor named in two of its lists from being entered
             // twice.
             for (const int id : ids) named[static_cast<std::size_t>(id)] = true;
             for (const int id : v.processors) {
                 // Appending at the end keeps the order in which the processors were first named,
                 // whatever their numbers.
                 if (!named[static_cast<std::size_t>(id)]) ids.push_back(id);
                 // Set inside the loop, so that a number repeated within this same list is caught
                 // too; marks made only from the stored ids would let its second mention through.
                 named[static_cast<std::size_t>(id)] = true;
             }
         }},
    // bench-stability's alone, last, so that the other programs' table ends before them.
    {.name = "--kernels",
     .value_name = "LIST",
     .kind = ValueKind::Names,
     .modes = kStabilityRun,
     .choices = kKernelNames,
     .refusal = "not a list of kernels like fpu,avx2 (each once; of fpu, sse2, avx2, avx512)",
     .help = {"the kernels to take turns, in the order given (default:",
              "every one this processor runs, in the order fpu, sse2,", "avx2, avx512)"},
     .page = "The kernels that take turns, in the order given: names of *fpu*, *sse2*, *avx2* and\n"
             "*avx512*, each once, between commas. Default: every one this processor runs, in that\n"
             "order; one it lacks is left out and said. A kernel named that this processor lacks is\n"
             "refused with exit status 8 before anything runs.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.kernels = v.names; }},
    {.name = "--kernel-time",
     .value_name = "TIME",
     .kind = ValueKind::Time,
     .modes = kStabilityRun,
     .least = 1,
     .most = kNoBound,
     .refusal = "not a time like 90s, 10m or 2h",
     .help = {"each kernel's time before the next (default: a turn's", "--core-time, or --duration, shared out evenly)"},
     .page = "How long each kernel runs before the next, a _TIME_ as for *--core-time*; a kernel's time\n"
             "ends at the first view boundary after it. Under *--per-core* every turn starts at the\n"
             "first kernel and lasts until its *--core-time* is up and every kernel has had its\n"
             "time; without *--core-time* a turn is the kernels times *--kernel-time*, and a\n"
             "*--core-time* shorter than that is refused. Without *--per-core* the kernels take\n"
             "turns for the whole *--duration*, which may not be shorter than one round of them.\n"
             "Default: the turn's *--core-time* (or a finite *--duration*) shared evenly among the\n"
             "kernels, else 60s.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.kernel_time_ms = v.number; }},
    {.name = "--inject-kernel",
     .value_name = "NAME",
     .kind = ValueKind::Choice,
     .modes = kStabilityRun,
     .choices = kKernelNames,
     .refusal = "not a kernel (fpu, sse2, avx2 or avx512)",
     .needs = "--inject-fault",
     .help = {"--inject-fault under this kernel only"},
     .page = "Limit *--inject-fault* to the rows _NAME_ renders: the first row the processor renders\n"
             "under that kernel in each pass gets its one added. _NAME_ must be one of the run's\n"
             "kernels.",
     .store = [](BenchOptions& o, const OptionValue& v) { o.stability.inject_kernel = v.text; }},
};

// The options the programs of one kernel take: all but the mix's.
constexpr std::size_t kMixOptions = 3;

}  // namespace

// The result is a view of the static table and copies nothing. Without `mix` the last kMixOptions
// entries are cut off: of 24 entries the first 21 remain, up to and including --inject-fault. An
// option for all programs thus belongs before --kernels, and one for the mix alone at the end,
// with kMixOptions raised by one; otherwise the cut falls in the wrong place.
std::span<const OptionSpec> option_table(bool mix) {
    // The count comes from the array itself, so entries added before the cut need no change here;
    // kMixOptions is the one number kept by hand.
    return std::span<const OptionSpec>(kOptions).first(std::size(kOptions) - (mix ? 0 : kMixOptions));
}

// Compares the whole name, dashes included: `--run` and `runs` both find nothing, and a word such
// as `--runs=3` has to be split at the '=' first. The name of a mix option gives nullptr unless
// `mix` is set, so the programs of one kernel do not know --kernels. The search goes entry by
// entry, which is enough for a table this short.
const OptionSpec* find_option(std::string_view name, bool mix) {
    for (const OptionSpec& option : option_table(mix)) {
        // The loop variable has to be a reference: the address returned is then that of the
        // table's own entry. With a copy it would point at a local that is gone on return.
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Works on a copy, since the texts in the table are shared and may be needed with another limit:
// the --workers entry takes its bound from the machine. For example, `from 1 to {most}` with 64
// becomes `from 1 to 64`; a text without the placeholder comes back unchanged.
std::string with_most(std::string_view text, std::uint64_t most) {
    std::string out(text);
    // Each round searches again from the beginning and ends when nothing is found. That is sure to
    // happen, because the digits put in cannot form a new {most}, so each round leaves one fewer.
    // The 6 is the length of `{most}` with its braces and must change along with the placeholder.
    for (std::size_t at; (at = out.find("{most}")) != std::string::npos;) out.replace(at, 6, std::to_string(most));
    return out;
}

// Every option left after the mix's exception falls into exactly one of the two blocks, so calling
// this once with true and once with false covers the table without repeats. For the programs of
// one kernel that is 7 and 14 options. For the mix it is 5 and 17: --runs and --scaling drop out,
// while --workers, --json and --prometheus stay, because they belong to both runs and so are not
// equal to kStandardRun.
std::vector<const OptionSpec*> block_options(bool standard_block, bool mix) {
    std::vector<const OptionSpec*> block;
    for (const OptionSpec& option : option_table(mix)) {
        // The mix has no standard run: of the standard run's own options it takes only those that
        // stand alone (--help, --version).
        if (mix && option.modes == kStandardRun && option.store != nullptr) continue;
        // The mask is turned into a bool before it is compared, as standard_block is one. An
        // option of both runs has modes 3, and 3 & 1 is 1, so --json goes into the standard block
        // and is not listed again in the other; --duration has modes 2, and 2 & 1 is 0, which puts
        // it into the stability block.
        if (((option.modes & kStandardRun) != 0) == standard_block) block.push_back(&option);
    }
    return block;
}

// Made from the synopsis, so a new starter that takes a value joins the text by itself, in table
// order. --health-check also starts a mode but is a flag, is sorted into `checks`, and so is not
// named here.
std::string stability_starters_text() {
    std::string text;
    // The loop runs over a member of a temporary. Binding a reference directly to that member
    // keeps the whole synopsis alive until the loop ends; going through a function that returns a
    // reference to it would not give that guarantee before C++23.
    for (const OptionSpec* option : option_synopsis().starters) {
        // Put before each name but the first, which is known by the text still being empty, so
        // nothing has to be trimmed at the end.
        if (!text.empty()) text.append(" or ");
        text.append(option->name);
    }
    return text;
}

// Walks the whole table, the mix's entries included, and takes no `mix`. This gives the same lists
// for every program as long as no mix entry has kStandardRun or starts_mode, which holds for the
// three there are. The two tests are independent, so an entry could land in two lists, though none
// does now; an option such as --seed, which meets neither test, lands in none.
OptionSynopsis option_synopsis() {
    OptionSynopsis synopsis;
    for (const OptionSpec& option : kOptions) {
        // A test of one bit and not for equality, so the options of both runs, such as --workers
        // and --json, are among the standard run's.
        if (option.modes & kStandardRun) {
            // --help and --version stand alone; a flag that changes the run (--scaling) goes with the others.
            (option.kind == ValueKind::None && option.store == nullptr ? synopsis.flags : synopsis.standard)
                .push_back(&option);
        }
        // A flag that starts a mode (--health-check) has a usage line of its own.
        if (option.starts_mode) (option.kind == ValueKind::None ? synopsis.checks : synopsis.starters).push_back(&option);
    }
    // Returned by value, but the pointers inside lead to the static table and not to anything
    // local, so they outlive this call and the synopsis itself.
    return synopsis;
}
