#include "run/session/options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "run/texts/exit_codes.h"

namespace {

// What the help adds for a program whose runs keep their workers and are timed to the microsecond.
constexpr char kWorkersPerRunNote[] =
    "\n"
    "This program keeps its workers for the whole run and times the run to the\n"
    "microsecond, with no 4 ms units: its scores are not comparable with those\n"
    "of its earlier versions, nor with bench-sse2's or bench-fpu's, which start\n"
    "fresh workers for every view.\n";

std::string help_text(const char* program_name, int processors_usable, RunDesign design) {
    static constexpr char kFormat[] =
        "Usage: %s [--runs N] [--workers N] [--json FILE] | --help | --version\n"
        "       %s --duration TIME | --per-core [LIST] [stability options]\n"
        "\n"
        "A floating-point throughput benchmark: renders eight fixed views of the\n"
        "Mandelbrot set five times over with sixteen worker threads pinned to\n"
        "processors 0 to 15, counts every iteration and reports the speed. Every run\n"
        "does the same work; the options only repeat it, spread it over other worker\n"
        "counts or record it.\n"
        "%s"
        "\n"
        "Options (--name N and --name=N alike):\n"
        "  --runs N      N complete runs, 1 to %d; a progress line after each, the\n"
        "                median on the report line, min, median, max and spread in\n"
        "                the summary\n"
        "  --workers N   N workers per view, 1 to %d here (sixteen, or the\n"
        "                processors this process may use where they are more);\n"
        "                any count but 16 is not the standard score. 1 gives the\n"
        "                one-core score\n"
        "  --json FILE   also write the runs, their conditions and the result as one\n"
        "                JSON document (not the file stdout or stderr goes to), for\n"
        "                every outcome from here on, with its exit code and reason; a\n"
        "                regular FILE is replaced whole or left empty, never half\n"
        "                written. A name that starts with '-' is written ./-name\n"
        "  --help        this text\n"
        "  --version     the program's version\n"
        "\n"
        "%s"
        "\n"
        "stdout: two lines, the caption and\n"
        "  \"Speed [million iterations / second] : N.NNN  \".\n"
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
        "  5  the run was too short to time (under %s); no score\n"
        "  6  the report (or this text) could not be written to stdout, or stdout\n"
        "     did not close cleanly, or the --json record could not be written,\n"
        "     or memory ran out after the runs\n"
        "  7  the display connection was lost; the run went on without the screen\n"
        "     and verified\n"
        "  8  this processor lacks the instruction set this program's kernel needs\n"
        "     (AVX2 for bench-avx2, AVX-512F for bench-avx512); nothing is run\n"
        "  128+N  ended by signal N (a window gives the desktop back first)\n";
    // Sized by a first pass, so that a longer program name never cuts the text short.
    const bool per_run = design == RunDesign::WorkersPerRun;
    const char* note = per_run ? kWorkersPerRunNote : "";
    const char* shortest = per_run ? "1 ms" : "4 ms";
    const int size = std::snprintf(nullptr, 0, kFormat, program_name, program_name, note, kMaxRuns, processors_usable,
                                   stability_help_text(), shortest);
    std::string text(static_cast<std::size_t>(size), '\0');
    std::snprintf(text.data(), text.size() + 1, kFormat, program_name, program_name, note, kMaxRuns,
                  processors_usable, stability_help_text(), shortest);
    return text;
}

// Whole decimal numbers only: "010" is ten and "0x10", "1e1", "+5", " 5" are refused.
std::optional<int> whole_number(const std::string& text) {
    int value = 0;
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

CLI::Validator whole_number_from_1_to(int last, const std::string& why) {
    return CLI::Validator(
        [last, why](const std::string& text) -> std::string {
            const std::optional<int> value = whole_number(text);
            if (value && *value >= 1 && *value <= last) return {};
            return "'" + text + "' is not a whole number from 1 to " + std::to_string(last) + why;
        },
        "");
}

// CLI11 names what went wrong in its own words; a missing value reads better said plainly.
std::string usage_message(const CLI::ParseError& error) {
    const std::string message = error.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return message.substr(0, message.find(':')) + " needs a value";
    }
    return message;
}

// CLI11 reads "--help=0" as a flag set to false, which would run the benchmark instead.
std::optional<std::string> flag_given_a_value(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") return std::nullopt;
        for (const std::string_view flag : {"--help", "--version"}) {
            if (argument.starts_with(flag) && argument.size() > flag.size() && argument[flag.size()] == '=') {
                return std::string(flag) + " takes no value";
            }
        }
    }
    return std::nullopt;
}

ParsedCommandLine usage_error(const char* program_name, const std::string& message) {
    ParsedCommandLine parsed;
    parsed.exit_code = kExitUsage;
    parsed.err = std::string(program_name) + ": " + message + " (see --help)\n";
    return parsed;
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const* argv, const char* program_name,
                                     const char* version, int processors_usable, RunDesign design) {
    CLI::App app{"", program_name};
    app.set_help_flag();
    // Unknown arguments are named below, the first one, in the words of the other refusals.
    app.allow_extras();
    std::string runs, workers, json_path;
    bool help = false, show_version = false;
    // The standard count is always allowed, so that a script can ask for the standard run by name.
    const int worker_limit = std::min(std::max(processors_usable, kWorkerCount), kMaxWorkers);
    CLI::Option* runs_option = app.add_option("--runs", runs)->check(whole_number_from_1_to(kMaxRuns, ""));
    CLI::Option* workers_option = app.add_option("--workers", workers)->check(
        whole_number_from_1_to(worker_limit, " (sixteen, or the processors this process may use where they are more)"));
    CLI::Option* json_option = app.add_option("--json", json_path);
    for (CLI::Option* option : {runs_option, workers_option, json_option})
        option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    StabilityCommandLine stability;
    stability.add_to(app);
    app.add_flag("--help", help);
    app.add_flag("--version", show_version);

    if (std::optional<std::string> message = flag_given_a_value(argc, argv)) return usage_error(program_name, *message);
    // CLI11 wants the program name first and does not change the arguments.
    try {
        app.parse(argc, const_cast<char**>(argv));
    } catch (const CLI::ParseError& error) {
        return usage_error(program_name, usage_message(error));
    }
    // "--json --help" would otherwise run the benchmark and write a file named "--help".
    if (json_option->count() > 0 && !json_path.empty() && json_path.front() == '-') {
        return usage_error(program_name, "--json: '" + json_path + "' looks like an option, not a file name; to name "
                                         "such a file, write ./" + json_path);
    }
    if (!app.remaining().empty()) return usage_error(program_name, "unknown argument '" + app.remaining().front() + "'");
    if (help || show_version) {
        if (argc != 2) return usage_error(program_name, "give --help or --version alone");
        ParsedCommandLine parsed;
        parsed.out = help ? help_text(program_name, worker_limit, design) : std::string(program_name) + " " + version + "\n";
        return parsed;
    }
    if (json_option->count() > 0 && json_path.empty()) return usage_error(program_name, "--json needs a file name");

    BenchOptions options;
    if (runs_option->count() > 0) options.runs = *whole_number(runs);
    if (workers_option->count() > 0) options.workers = *whole_number(workers);
    if (json_option->count() > 0) options.json_path = json_path;
    if (std::optional<std::string> message =
            stability.read(options.stability, runs_option->count() > 0, workers_option->count() > 0))
        return usage_error(program_name, *message);
    ParsedCommandLine parsed;
    parsed.options = options;
    return parsed;
}
