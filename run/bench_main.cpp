#include "run/bench_main.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/standard_streams.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "run/instruction_set.h"
#include "run/options.h"
#include "run/report_output.h"
#include "run/run_driver.h"
#include "run/stability_session.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

// Everything before the runs: the command line, the processor check and the session with its
// record's file. Nothing here touches the display or starts any work. Null, with `code` set,
// when the program ends here.
std::unique_ptr<BenchSession> prepare(int argc, char** argv, const KernelEntry& kernel, int& code) {
    const char* program = kernel.program;
    const ParsedCommandLine command_line = parse_command_line(argc, argv, program, BENCH_VERSION, processors_available());
    if (!command_line.options) {
        std::fputs(command_line.err.c_str(), stderr);
        code = !command_line.out.empty() && !print_text(program, command_line.out) ? kExitReportNotWritten
                                                                                   : command_line.exit_code;
        return nullptr;
    }
    // Before the record, the display or any work: the kernel's first instruction would end the
    // process.
    if (!processor_runs(kernel.needs)) {
        std::fprintf(stderr, "%s: this processor does not support %s; run %s\n", program,
                     instruction_set_name(kernel.needs), kSse2Kernel.program);
        code = kExitInstructionSetMissing;
        return nullptr;
    }
    auto session = std::make_unique<BenchSession>(kernel, *command_line.options, BENCH_VERSION);
    if (std::optional<std::string> refusal = session->check_stability_processors()) {
        std::fprintf(stderr, "%s: %s (see --help)\n", program, refusal->c_str());
        code = kExitUsage;
        return nullptr;
    }
    if (!session->open_record()) {
        code = kExitUsage;
        return nullptr;
    }
    return session;
}

}  // namespace

int finish_session(BenchSession& session, const SeriesOutcome& series, const char* program) {
    const ExitStatus exit = exit_status(series.total);
    try {
        session.print_warnings(series);
        std::fprintf(stderr, "%s\n", run_summary(program, series.total, session.verdict(series, exit.verdict)).c_str());
        return session.finish(series, exit.code);
    } catch (const std::bad_alloc&) {
        // The report is out already; only what follows it is missing.
        std::fprintf(stderr, "%s: error: out of memory after the runs; the summary or the record is incomplete\n",
                     program);
        return after_delivery_failure(exit.code);
    }
}

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    open_closed_standard_streams();
    const char* program = kernel.program;
    int code = kExitVerified;
    std::unique_ptr<BenchSession> session;
    try {
        session = prepare(argc, argv, kernel, code);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: error: out of memory; no score\n", program);
        return kExitNoThreadOrMemory;
    }
    if (session == nullptr) return code;

    if (session->options().stability.active()) {
        catch_stop_signals();
        code = run_stability_session(kernel, *session, system_stability_platform());
        return close_stdout(program) ? code : after_delivery_failure(code);
    }

    // Memory that runs out while the display is held ends the program as a crash does, which
    // gives the desktop back.
    const SeriesOutcome series = [&]() noexcept { return run_series(kernel, system_platform(), session->series()); }();
    code = finish_session(*session, series, program);
    // Last: the record may go to stdout's pipe.
    return close_stdout(program) ? code : after_delivery_failure(code);
}
