#include "run/bench_main.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "run/report_output.h"
#include "run/run_driver.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

void print_help(const char* program) {
    std::printf(
        "Usage: %s [--help | --version]\n"
        "\n"
        "A floating-point throughput benchmark: renders eight fixed views of the Mandelbrot set\n"
        "five times over with sixteen worker threads pinned to processors 0 to 15, counts every\n"
        "iteration and reports the speed. It takes no input; every run does the same work.\n"
        "\n"
        "stdout: two lines, the caption and \"Speed [million iterations / second] : N.NNN  \".\n"
        "stderr: one summary line (processor, processors available, workers pinned, real-time\n"
        "scheduling, display, frames, iterations, elapsed time, result check) and any warnings.\n"
        "\n"
        "Exit codes:\n"
        "  0  the run completed and every pass counted the iterations this build must count\n"
        "  2  usage: an argument other than --help or --version\n"
        "  3  the result check failed: a pass counted otherwise; the score shown is not valid\n"
        "  4  a worker thread could not be created; no score\n"
        "  5  the run was too short to time (under 4 ms); no score\n",
        program);
}

bool is_option(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0;
}

// Returns -1 when the run should go ahead, otherwise the exit code. Nothing here touches the
// display or starts any work.
int handle_arguments(int argc, char** argv, const char* program) {
    if (argc <= 1) return -1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print_help(program);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", program, BENCH_VERSION);
        return 0;
    }
    int refused = 1;
    while (refused < argc && is_option(argv[refused])) ++refused;
    if (refused < argc) {
        std::fprintf(stderr, "%s: unknown argument '%s': the benchmark takes no input (see --help)\n", program,
                     argv[refused]);
    } else {
        std::fprintf(stderr, "%s: give --help or --version alone (see --help)\n", program);
    }
    return kExitUsage;
}

}  // namespace

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    const char* program = kernel.program;
    if (const int code = handle_arguments(argc, argv, program); code >= 0) return code;

    const RunOutcome outcome = run_benchmark(kernel, system_platform());
    if (!outcome.realtime) {
        std::fprintf(stderr, "%s: note: real-time scheduling was refused (it needs root or CAP_SYS_NICE); "
                             "the run went on at normal priority\n", program);
    }

    int exit_code = kExitVerified;
    std::string verdict = "verified";
    switch (outcome.status) {
        case RunStatus::Completed:
            if (!outcome.mismatches.empty()) {
                exit_code = kExitResultCheckFailed;
                verdict = "result check FAILED";
            }
            break;
        case RunStatus::WorkerNotCreated:
            exit_code = kExitWorkerNotCreated;
            verdict = "no score (a worker could not be created)";
            break;
        case RunStatus::TooShortToTime:
            exit_code = kExitTooShortToTime;
            verdict = "no score (too short to time)";
            break;
    }
    std::fprintf(stderr, "%s\n", run_summary(program, outcome, verdict).c_str());
    return exit_code;
}
