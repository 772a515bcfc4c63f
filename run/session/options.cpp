/*
 * Turns argv into options to run with, a text to print, or a refusal with the usage exit code, and
 * builds the help from the same option table that the parsing reads. parse_words works in stages:
 * read_words sorts the words by option, check_values turns them into typed values, and the rules
 * between options are then checked before the last defaults are filled in. The vectors `given` and
 * `read` run parallel to option_table(mix), so one index means the same option in all three and
 * `mix` must not change between stages. After a refusal parse_command_line reads the words once
 * more, for a --json file. The exit_convention_asked and health_check_asked scans depend on none
 * of this.
 */
#include "run/session/options.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "run/result/scaling_curve.h"
#include "run/session/option_table.h"
#include "run/session/stability_options.h"
#include "run/texts/exit_codes.h"

namespace {

// What the help adds for a program whose runs keep their workers and are timed to the microsecond.
constexpr char kWorkersPerRunNote[] =
    "\n"
    "This program keeps its workers for the whole run and times the run to the\n"
#if defined(__x86_64__)
    "microsecond, with no 4 ms units: its scores are not comparable with those\n"
    "of its earlier versions, nor with bench-sse2's or bench-fpu's, which start\n"
    "fresh workers for every view.\n";
#else
    "microsecond, with no 4 ms units. Its scores measure its own kernel: they are\n"
    "not comparable with the other aarch64 program's, nor with any x86-64\n"
    "program's.\n";
#endif

// "  --runs N      " and the description's lines beside it, indented to `column`; a name too
// wide for the column stands two blanks before its first line.
std::string help_block(bool standard_block, std::size_t column, int worker_limit, bool mix) {
    // `term` serves twice: it holds the padded name for an option's first line and is then
    // overwritten with `column` blanks, so the further lines align. With column 16, "  --runs N"
    // is 10 characters and gets 6 blanks. An option without help lines adds nothing, not even its
    // name.
    std::string text;
    for (const OptionSpec* option : block_options(standard_block, mix)) {
        std::string term(2, ' ');
        term.append(option->name);
        if (!option->value_name.empty()) term.append(" ").append(option->value_name);
        term.append(term.size() < column ? column - term.size() : 2, ' ');
        const std::uint64_t most = option->most_for(worker_limit);
        for (const std::string_view line : option->help_for(mix)) {
            text += term + with_most(line, most) + "\n";
            term.assign(column, ' ');
        }
    }
    return text;
}

// Writes four forms of call, one for each group of the synopsis: the standard options in brackets,
// the starters as alternatives, the checks in a row and the flags as alternatives. Only the first
// group is wrapped; the other three stay on one line however long they grow.
std::string usage_lines(const char* program_name) {
    const OptionSynopsis synopsis = option_synopsis();
    const auto term = [](const OptionSpec* option) {
        std::string text(option->name);
        return option->value_name.empty() ? text : text.append(" ").append(option->value_name);
    };
    std::string text = "Usage: " + std::string(program_name);
    // Wrapped under the first option, within --help's 79 columns.
    const std::size_t indent = text.size() + 1;
    // Offset in `text` at which the current line begins, so that text.size() - line_start is the
    // line's length so far; the first line's length includes "Usage: " and the program name.
    std::size_t line_start = 0;
    for (const OptionSpec* option : synopsis.standard) {
        std::string item(1, '[');
        item.append(term(option)).append("]");
        // The 1 is the blank before the item. On a line of 70 characters an item of 8 makes 79 and
        // stays; an item of 9 would make 80 and moves to the next line.
        if (text.size() - line_start + 1 + item.size() > 79) {
            // Taken before the newline goes in: the 1 steps over it to the new line's first
            // character.
            line_start = text.size() + 1;
            // One blank fewer than `indent`, because the append after the test brings its own. For
            // the name "bench-avx2" the text starts with 17 characters, so 17 blanks and that one
            // put the item right under the first.
            text.append("\n").append(indent - 1, ' ');
        }
        text.append(" ").append(item);
    }
    text.append("\n       ").append(program_name);
    for (const OptionSpec* option : synopsis.starters)
        text.append(option == synopsis.starters.front() ? " " : " | ").append(term(option));
    text.append(" [stability options]\n       ").append(program_name);
    for (const OptionSpec* option : synopsis.checks) text.append(" ").append(option->name);
    text.append(" [stability options]\n       ").append(program_name);
    for (const OptionSpec* option : synopsis.flags)
        text.append(option == synopsis.flags.front() ? " " : " | ").append(option->name);
    return text.append("\n");
}

// bench-stability's own: it holds every kernel and runs the stability test alone.
std::string mix_help_text(const char* program_name, int worker_limit) {
    // usage_lines is not used here, as the forms differ: there is no line of standard options, and
    // the starters lead. "--help | --version" is written out below, so a flag added to the
    // synopsis does not show up in this usage text by itself.
    const OptionSynopsis synopsis = option_synopsis();
    std::string usage = "Usage: " + std::string(program_name);
    for (const OptionSpec* option : synopsis.starters)
        usage.append(option == synopsis.starters.front() ? " " : " | ").append(option->name).append(" ").append(option->value_name);
    usage.append(" [options]\n       ").append(program_name);
    for (const OptionSpec* option : synopsis.checks) usage.append(" ").append(option->name);
    usage.append(" [options]\n       ").append(program_name).append(" --help | --version\n");
    return usage +
           "\n"
           "The stability test under every kernel of the Mandelbrot benchmark in turn\n"
#if defined(__x86_64__)
           "(x87, SSE2, AVX2, AVX-512F: a core stable under one vector width may fail\n"
#else
           "(NEON, SVE: a core stable under one vector width may fail\n"
#endif
           "under another). Every image row's count is checked against its kernel's\n"
           "rule; a miscount names the processor and the kernel. No score: for that,\n"
#if defined(__x86_64__)
           "run bench-fpu, bench-sse2, bench-avx2 or bench-avx512.\n"
#else
           "run bench-neon or bench-sve.\n"
#endif
           "\n"
           "Options (--name N and --name=N alike):\n" +
           help_block(true, 16, worker_limit, true) +
           "\n"
           "Stability test (--duration or --per-core is needed):\n" +
           help_block(false, 20, worker_limit, true) +
           "  A table per processor, a column per kernel, and a verdict follow on\n"
           "  stderr.\n"
           "\n"
           "Exit codes:\n"
           "  0  no miscount\n"
           "  2  usage: an option or value this program does not take, no --duration\n"
           "     or --per-core, or a FILE it cannot write; nothing is run\n"
           "  3  a miscount, injected ones too, also after a signal\n"
           "  4  a worker thread could not be created, or memory ran out\n"
           "  6  the report, the record, the metrics or the events could not be written\n"
           "  8  this processor lacks a kernel named with --kernels; nothing is run\n"
           "  9  a processor the run was to test was not tested; the verdict names it\n"
           "  10 --health-check: other runs held the machine to its latest start\n"
           "  128+N  ended by signal N without a miscount\n";
}

// `design` changes two places: the note on workers kept for the run, and the shortest time that
// can be scored, 1 ms or 4 ms; with `mix` it has no effect. The option lists follow the table, but
// the exit codes are plain text, here and in mix_help_text, and must be kept in step with the
// codes by hand.
std::string help_text(const char* program_name, int worker_limit, RunDesign design, bool mix) {
    if (mix) return mix_help_text(program_name, worker_limit);
    const bool per_run = design == RunDesign::WorkersPerRun;
    return usage_lines(program_name) +
           "\n"
           "A floating-point throughput benchmark: renders eight fixed views of the\n"
           "Mandelbrot set five times over with sixteen worker threads pinned to\n"
           "processors 0 to 15, counts every iteration and reports the speed. Every run\n"
           "does the same work; the options only repeat it, spread it over other worker\n"
           "counts or record it.\n" +
           (per_run ? kWorkersPerRunNote : "") +
           "\n"
           "Options (--name N and --name=N alike):\n" +
           help_block(true, 16, worker_limit, false) +
           "\n"
           "Stability test (not the standard score; every row is checked):\n" +
           help_block(false, 20, worker_limit, false) +
           "  A table per processor and a verdict follow on stderr; exit code 3 for any\n"
           "  miscount, also after a signal; 9 when a processor was not tested.\n"
           "\n"
           "stdout: two lines, the caption and\n"
           "  \"Speed [million iterations / second] : N.NNN  \"; with --health-check\n"
           "  one status line in their place.\n"
           "stderr: one summary line (processor, processors available, workers pinned,\n"
           "real-time scheduling, display, frames, iterations, elapsed time, result\n"
           "check) and a line for each condition that makes the score not comparable.\n"
           "\n"
           "Exit codes:\n"
           "  0  the run completed and every pass counted what this build must count\n"
           "  2  usage: an option or value this program does not take, or a FILE it\n"
           "     cannot write; nothing is run\n"
           "  3  the result check failed: a pass counted otherwise; the score shown is\n"
           "     not valid\n"
           "  4  a worker thread could not be created, or memory ran out before the\n"
           "     runs; no score\n"
           "  5  the run was too short to time (under " +
           (per_run ? "1 ms" : "4 ms") +
           "); no score\n"
           "  6  the report (or this text) could not be written to stdout, or stdout\n"
           "     did not close cleanly, or the --json record or the --prometheus\n"
           "     metrics could not be written, or memory ran out after the runs\n"
           "  7  the display connection was lost; the run went on without the screen\n"
           "     and verified\n"
           "  8  this processor lacks the instruction set this program's kernel needs\n"
#if defined(__x86_64__)
           "     (AVX2 for bench-avx2, AVX-512F for bench-avx512); nothing is run\n"
#else
           "     (SVE for bench-sve); nothing is run\n"
#endif
           "  9  stability test: a processor it was to test was not tested (its pin\n"
           "     failed); the verdict names it\n"
           "  10 --health-check: other runs held the machine up to its latest start;\n"
           "     nothing was tested\n"
           "  128+N  ended by signal N (a window gives the desktop back first)\n";
}

// An option's words as typed: one entry each time it is given, with its value words.
struct Given {
    // "--runs 5 --runs 7" gives {{"5"}, {"7"}}. A flag, or an option whose optional value was not
    // typed, gives an entry with no words, so an empty `occurrences` means not given, while an
    // empty entry means given without a value.
    std::vector<std::vector<std::string>> occurrences;
};

// A word the parser takes for an option rather than a value: "-x", "--name", "--"; not "-1".
bool looks_like_option(std::string_view word) {
    // A lone "-" is too short and counts as a value. The cast is needed because isdigit is
    // undefined for a negative char, which a byte above 127 can be.
    return word.size() >= 2 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

// The value, or what the refused word "is" (the message's tail after "NAME: 'WORD' is ").
std::optional<std::string> read_value(const OptionSpec& option, const std::string& word, std::uint64_t most,
                                      OptionValue& value) {
    // `value` is changed only when the word is accepted. The refusals are tails of a sentence that
    // check_values completes with the option's name and the word, so each has to read well after
    // "is".
    switch (option.kind) {
        case ValueKind::None:
            return std::nullopt;
        case ValueKind::Count: {
            const std::optional<std::uint64_t> number = whole_decimal(word);
            // Both bounds are inclusive. `most` comes from most_for(worker_limit), so the same
            // limit is enforced here and shown in the help.
            if (!number || *number < option.least || *number > most) return with_most(option.refusal, most);
            value.number = *number;
            return std::nullopt;
        }
        case ValueKind::Time: {
            const std::optional<std::uint64_t> ms = parse_duration(word);
            // Has to come before the general refusal, which also covers a failed parse and would
            // hide the more exact reason.
            if (!ms && longer_than_longest(word)) return std::string("longer than the longest time taken, 366 days (8784h)");
            if (!ms || *ms < option.least) return with_most(option.refusal, most);
            value.number = *ms;
            return std::nullopt;
        }
        case ValueKind::Processors: {
            const std::optional<std::vector<int>> list = parse_visit_list(word);
            // As with times, the particular reason is tried before the general one.
            if (!list && past_last_processor(word)) 
                return "a list past processor " + std::to_string(kLastProcessorNumber) + ", more than any system has";
            if (!list) return with_most(option.refusal, most);
            // Appends, so that an option given several words in one occurrence collects all their
            // lists in the order typed; a processor named by two words stays in twice. A second
            // occurrence starts from a fresh OptionValue and does not add to the first.
            value.processors.insert(value.processors.end(), list->begin(), list->end());
            return std::nullopt;
        }
        case ValueKind::Choice:
            if (std::find(option.choices.begin(), option.choices.end(), word) == option.choices.end())
                return with_most(option.refusal, most);
            value.text = word;
            return std::nullopt;
        case ValueKind::File:
            value.text = word;
            return std::nullopt;
        case ValueKind::Names: {
            std::vector<std::string> names;
            // The `<=` lets the loop run once more when the word ends in a comma, and once for an
            // empty word. "a,b" has size 3: `at` goes 0, 2, 4 and stops after two names. "a," has
            // size 2: `at` reaches 2 and an empty name is looked up, which is refused unless the
            // choices hold one.
            for (std::size_t at = 0; at <= word.size();) {
                // find gives npos when no comma is left; min turns that into the word's end, which
                // also keeps `comma + 1` from wrapping round to 0 and looping for ever.
                const std::size_t comma = std::min(word.find(',', at), word.size());
                const std::string name = word.substr(at, comma - at);
                // A name must be among the choices and may stand in the list only once: "a,a" is
                // refused at its second name.
                if (std::find(option.choices.begin(), option.choices.end(), name) == option.choices.end() ||
                    std::find(names.begin(), names.end(), name) != names.end())
                    return with_most(option.refusal, most);
                names.push_back(name);
                at = comma + 1;
            }
            // Replaces where the Processors case appends: if an occurrence had several words, the
            // last would count.
            value.names = names;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A FILE that is no file's name: empty, or a mistaken option ("--json --help").
std::optional<std::string> file_name_refusal(const std::string& name, const std::string& word) {
    // Unlike read_value, this returns a whole message with the option's name in it, and callers
    // pass it on as it is.
    if (word.empty()) return name + " needs a file name";
    // A lone "-" is refused here as well, so it cannot be used to mean a standard stream.
    if (word.front() == '-')
        return name + ": '" + word + "' looks like an option, not a file name; to name such a file, write ./" + word;
    return std::nullopt;
}

// The first refused value of the options of one help block, in the table's order.
std::optional<std::string> check_values(bool standard_block, const std::vector<Given>& given, int worker_limit,
                                        std::vector<std::vector<OptionValue>>& read, bool mix) {
    const std::span<const OptionSpec> table = option_table(mix);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& option = table[i];
        // An option that belongs to both modes counts as a standard one, so each option is checked
        // in exactly one of the two calls, with `true` and with `false`.
        if (((option.modes & kStandardRun) != 0) != standard_block) continue;
        const std::uint64_t most = option.most_for(worker_limit);
        for (const std::vector<std::string>& words : given[i].occurrences) {
            // One value for each occurrence, filled by all of its words. For a flag the loop over
            // the words does not run and the value keeps its defaults.
            OptionValue value;
            for (const std::string& word : words) {
                const std::string name(option.name);
                if (option.kind == ValueKind::File) {
                    if (std::optional<std::string> refusal = file_name_refusal(name, word)) return refusal;
                }
                if (std::optional<std::string> refusal = read_value(option, word, most, value))
                    return name + ": '" + word + "' is " + *refusal;
            }
            // Pushed even when there were no words: the later stages take a non-empty read[i] to
            // mean that the option was given. This holds only once the call for the option's own
            // block has been made.
            read[i].push_back(value);
        }
    }
    return std::nullopt;
}

// The words, as getopt_long reads them: "--name VALUE" or "--name=VALUE", the next word a
// value whatever it looks like; the last of a repeated option counts. The refusal of a value left
// out, or nullopt; the option that lacks it stands last in `given` with no words.
std::optional<std::string> read_words(int argc, const char* const* argv, bool mix, std::vector<Given>& given,
                                      std::vector<std::string>& unknown) {
    const std::span<const OptionSpec> table = option_table(mix);
    // Pointer arithmetic, valid only for a pointer into this same table; hence the find_option
    // below, which fixes `mix` to the value the table was chosen with.
    const auto index_of = [&](const OptionSpec* option) { return static_cast<std::size_t>(option - table.data()); };
    const auto find_option = [mix](std::string_view name) { return ::find_option(name, mix); };
    const auto left_out = [&](const OptionSpec* option) {
        // The empty entry marks the option as given without its value. record_of_refusal relies on
        // it: "--json a --json" must not pass as a valid --json.
        given[index_of(option)].occurrences.emplace_back();
        return std::string(option->name) + " needs a value";
    };
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const std::size_t equals = word.find('=');
        // Without "=" `equals` is npos and substr keeps the whole word. Words with a single dash
        // or none are not looked up and end in `unknown`; they are not refused here, so that
        // parse_words can report a bad value first.
        const OptionSpec* option = word.starts_with("--") ? find_option(std::string_view(word).substr(0, equals)) : nullptr;
        if (option == nullptr) {
            unknown.push_back(word);
            // This program takes no operands: what follows "--" is not read.
            if (word == "--") break;
            continue;
        }
        std::vector<std::string> words;
        // A flag takes no word, so what follows it is read as a word of its own.
        if (option->kind != ValueKind::None) {
            if (equals != std::string::npos) {
                // "--per-core=" is --per-core without its list; "--runs=" is a value left out.
                if (equals + 1 < word.size()) words.push_back(word.substr(equals + 1));
                else if (option->words != ValueWords::Optional)
                    return left_out(option);
            } else if (option->words != ValueWords::Optional) {
                if (i + 1 == argc) return left_out(option);
                // Taken without a look at it, so in "--runs --help" the word "--help" becomes the
                // value of --runs and is refused as a number later.
                words.push_back(argv[++i]);
            }
            // An Optional value is the next word that is no option; Several take every such word.
            const bool more = option->words == ValueWords::Several ||
                              (option->words == ValueWords::Optional && equals == std::string::npos);
            // For an Optional value the loop ends after one word, since `words` is then no longer
            // empty. For Several it goes on after the first value, also when that came with "=",
            // until a word such as "-x" or the end of argv; "-1" is still taken.
            while (more && i + 1 < argc && !looks_like_option(argv[i + 1]) &&
                   (words.empty() || option->words == ValueWords::Several))
                words.push_back(argv[++i]);
        }
        given[index_of(option)].occurrences.push_back(words);
    }
    return std::nullopt;
}

std::string excluded(const OptionSpec& option) {
    return std::string(option.name) + " does not go with " + std::string(option.excludes) + " (" +
           std::string(option.excludes_reason) + ")";
}

// Leaves `options` unset, which marks the command line as refused. `err` is the line to print;
// `refusal` keeps the bare message, without the program's name and the hint.
ParsedCommandLine usage_error(const char* program_name, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exit_code = kExitUsage;
    parsed.err = std::string(program_name) + ": " + message + " (see --help)\n";
    parsed.refusal = message;
    return parsed;
}

ParsedCommandLine parse_words(int argc, const char* const* argv, const char* program_name, const char* version,
                              int processors_usable, RunDesign design, bool mix) {
    const std::span<const OptionSpec> table = option_table(mix);
    const auto find_option = [mix](std::string_view name) { return ::find_option(name, mix); };
    const auto index_of = [&](const OptionSpec* option) { return static_cast<std::size_t>(option - table.data()); };
    // A flag given a value is refused before anything else is read: "--help=0" is no help.
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view word = argv[i];
        const std::size_t equals = word.find('=');
        const OptionSpec* option = equals == std::string_view::npos ? nullptr : find_option(word.substr(0, equals));
        if (option != nullptr && option->kind == ValueKind::None)
            return usage_error(program_name, std::string(option->name) + " takes no value");
    }

    std::vector<Given> given(table.size());
    std::vector<std::string> unknown;
    if (std::optional<std::string> message = read_words(argc, argv, mix, given, unknown))
        return usage_error(program_name, *message);

    // The standard count is always allowed, so that a script can ask for the standard run by name.
    const int worker_limit = std::min(std::max(processors_usable, kWorkerCount), kMaxWorkers);
    // Filled in two steps: the standard block now, the stability block only after the unknown
    // words and --help have been dealt with. A test of read[i] for a stability option is therefore
    // meaningless before the second check_values.
    std::vector<std::vector<OptionValue>> read(table.size());
    if (std::optional<std::string> message = check_values(true, given, worker_limit, read, mix))
        return usage_error(program_name, *message);
    // Comes between the two value checks, so a bad standard value is told before an unknown word,
    // and that before a bad stability value. Of several unknown words the first typed is named.
    if (!unknown.empty()) return usage_error(program_name, "unknown argument '" + unknown.front() + "'");
    // `given` is asked and not `read`. The pointer is used unchecked, so both tables must hold
    // --help and --version.
    const bool help = !given[index_of(find_option("--help"))].occurrences.empty();
    const bool show_version = !given[index_of(find_option("--version"))].occurrences.empty();
    if (help || show_version) {
        // An argc of 2 is the program's name and one word, so "--help --help" is refused too. On
        // success `exit_code` stays 0 and `options` unset, and the caller has only `out` to print.
        if (argc != 2) return usage_error(program_name, "give --help or --version alone");
        ParsedCommandLine parsed;
        parsed.out = help ? help_text(program_name, worker_limit, design, mix) : std::string(program_name) + " " + version + "\n";
        return parsed;
    }
    if (std::optional<std::string> message = check_values(false, given, worker_limit, read, mix))
        return usage_error(program_name, *message);

    BenchOptions options;
    bool stability_run = false;
    // Stores run in the table's order and, for one option, in the order typed: where a store
    // simply assigns, "--runs 5 --runs 7" leaves 7. The rules below still work on `read`, as the
    // options alone do not tell a default from a typed value.
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (const OptionValue& value : read[i]) {
            if (table[i].store != nullptr) table[i].store(options, value);
        }
        stability_run = stability_run || (table[i].starts_mode && !read[i].empty());
    }
    const auto is_given = [&](std::string_view name) { return !read[index_of(find_option(name))].empty(); };
    // The resumed run is the journal's: a second set of options could only contradict it.
    if (is_given("--resume")) {
        // Goes through the table, not the command line, so of several options that do not fit the
        // first in the table's order is named.
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string_view name = table[i].name;
            // The outputs say the run; they do not shape it.
            if (read[i].empty() || name == "--resume" || name == "--json" || name == "--prometheus") continue;
            return usage_error(program_name, "--resume takes the run's options from its journal: give it alone (or with --json or --prometheus), not with " +
                                                 std::string(name));
        }
        // Returns ahead of the checks and defaults below, so neither --scaling's run count nor the
        // default core time is laid over the resumed options.
        ParsedCommandLine parsed;
        parsed.options = options;
        return parsed;
    }
    // Without a starter on the command line, an option that lacks the standard-run bit has nothing
    // to act on and is refused.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const OptionSpec& option = table[i];
        if (read[i].empty() || stability_run || (option.modes & kStandardRun) != 0) continue;
        return usage_error(program_name, std::string(option.name) + " needs " + stability_starters_text());
    }
    // The mix has no standard run, so the standard run's own options have nothing to change.
    for (std::size_t i = 0; mix && i < table.size(); ++i) {
        // Tests for equality, not for the bit: an option that also serves the stability test
        // passes, and so does one that stores nothing.
        const OptionSpec& option = table[i];
        if (!read[i].empty() && option.modes == kStandardRun && option.store != nullptr)
            return usage_error(program_name, std::string(option.name) + " is not for this program: it runs the stability test alone");
    }
    if (stability_run) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const OptionSpec& option = table[i];
            if (read[i].empty() || option.needs.empty()) continue;
            // find_option's result is used unchecked here too, so `needs` must name an option of
            // the same table.
            const std::vector<OptionValue>& needed = read[index_of(find_option(option.needs))];
            const auto& values = option.needs_values;
            // The needed option has to be given and, where `needs_values` is not empty, its last
            // occurrence must hold one of them; earlier ones do not count.
            if (!needed.empty() &&
                (values.empty() || std::find(values.begin(), values.end(), needed.back().text) != values.end()))
                continue;
            std::string message = std::string(option.name) + " needs " + std::string(option.needs);
            // With the values "a" and "b" the message ends in " a or b"; with none it ends at the
            // needed option's name.
            for (std::size_t v = 0; v < values.size(); ++v) message.append(v == 0 ? " " : " or ").append(values[v]);
            return usage_error(program_name, message);
        }
        // A separate pass after the one above, so a missing companion anywhere in the table is
        // reported before a clash between options.
        for (std::size_t i = 0; i < table.size(); ++i) {
            const OptionSpec& option = table[i];
            if (read[i].empty()) continue;
            if ((option.modes & kStabilityRun) == 0)
                return usage_error(program_name, std::string(option.name) + " does not go with " + stability_starters_text());
            if (!option.excludes.empty() && is_given(option.excludes)) return usage_error(program_name, excluded(option));
        }
    }
    // In a standard run only the exclusions are left to check: options foreign to it were refused
    // above, before this point.
    if (!stability_run) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            const OptionSpec& option = table[i];
            if (!read[i].empty() && !option.excludes.empty() && is_given(option.excludes))
                return usage_error(program_name, excluded(option));
        }
    }
    // Asks whether --runs was typed and not whether `runs` is still 1, so "--scaling --runs 1"
    // keeps its single run.
    if (options.scaling && !is_given("--runs")) options.runs = kScalingRuns;
    // Under the mix, --kernel-time without --core-time makes the turn (once the kernels are known).
    if (options.stability.per_core && !options.stability.core_time_ms && !options.stability.kernel_time_ms)
        options.stability.core_time_ms = kDefaultCoreTimeMs;
    ParsedCommandLine parsed;
    parsed.options = options;
    return parsed;
}

// --json's file, when every --json on a refused command line named one as a run's would: the
// record then says why nothing ran. Read with the words as far as they could be read.
std::optional<std::string> record_of_refusal(int argc, const char* const* argv, bool mix) {
    // The words are read afresh because parse_words may have refused the line before reading any,
    // as it does for a flag with a value.
    std::vector<Given> given(option_table(mix).size());
    std::vector<std::string> unknown;
    // The returned refusal is dropped on purpose: `given` holds what was read up to that point.
    // For "--json out.json --runs" the reading stops at --runs, and out.json is still found.
    read_words(argc, argv, mix, given, unknown);
    const OptionSpec* json = find_option("--json", mix);
    const std::vector<std::vector<std::string>>& occurrences =
        given[static_cast<std::size_t>(json - option_table(mix).data())].occurrences;
    if (occurrences.empty()) return std::nullopt;
    for (const std::vector<std::string>& words : occurrences) {
        // One bad --json spoils all: "--json a --json=" gives no file, though the first was valid.
        // The size is tested first because front() on an entry without words is undefined.
        if (words.size() != 1 || file_name_refusal("--json", words.front())) return std::nullopt;
    }
    return occurrences.back().front();
}

}  // namespace

ExitConvention exit_convention_asked(int argc, const char* const* argv) {
    // A later --exit-codes replaces an earlier one, even with a name that is not known, which
    // leads back to Own. One that stands last without a value changes nothing.
    ExitConvention convention = ExitConvention::Own;
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view word = argv[i];
        std::string_view value;
        // Steps over the value as read_words does, so a "--" in that place is taken as the value
        // and does not end the scan. The 13 below is the length of "--exit-codes=".
        if (word == "--exit-codes" && i + 1 < argc) value = argv[++i];
        else if (word.starts_with("--exit-codes=")) value = word.substr(13);
        else continue;
        convention = value == "monitor" ? ExitConvention::Monitor
                     : value == "problem" ? ExitConvention::Problem
                                          : ExitConvention::Own;
    }
    return convention;
}

bool health_check_asked(int argc, const char* const* argv) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view word = argv[i];
        // The form with "=" counts whatever follows it, so the answer does not depend on whether
        // parsing accepts the word.
        if (word == "--health-check" || word.starts_with("--health-check=")) return true;
    }
    return false;
}

ParsedCommandLine parse_command_line(int argc, const char* const* argv, const char* program_name,
                                     const char* version, int processors_usable, RunDesign design, bool mix) {
    ParsedCommandLine parsed = parse_words(argc, argv, program_name, version, processors_usable, design, mix);
    // Only refusals get this second reading; after --help, --version or a valid command line
    // `refused_record` stays unset.
    if (!parsed.options && parsed.exit_code == kExitUsage && parsed.out.empty()) {
        parsed.refused_record = record_of_refusal(argc, argv, mix);
    }
    return parsed;
}
