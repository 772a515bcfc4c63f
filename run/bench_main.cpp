#include "run/bench_main.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform/standard_streams.h"
#include "platform/threads.h"
#include "run/bench_session.h"
#include "run/instruction_set.h"
#include "run/options.h"
#include "run/report_output.h"
#include "run/run_driver.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

int run_program(int argc, char** argv, const KernelEntry& kernel) {
    const char* program = kernel.program;
    // Nothing before the session touches the display or starts any work.
    const ParsedCommandLine command_line = parse_command_line(argc, argv, program, BENCH_VERSION, processors_available());
    if (!command_line.options) {
        std::fputs(command_line.err.c_str(), stderr);
        if (!command_line.out.empty() && !print_text(program, command_line.out)) return kExitReportNotWritten;
        return command_line.exit_code;
    }
    // Before the record, the display or any work: the kernel's first instruction would end the
    // process.
    if (!processor_runs(kernel.needs)) {
        std::fprintf(stderr, "%s: this processor does not support %s; run %s\n", program,
                     instruction_set_name(kernel.needs), kSse2Kernel.program);
        return kExitInstructionSetMissing;
    }
    BenchSession session(kernel, *command_line.options, BENCH_VERSION);
    if (!session.open_record()) return kExitUsage;

    // Memory that runs out while the display is held ends the program as a crash does, which
    // gives the desktop back; the handler below is for the parts around the runs.
    const SeriesOutcome series = [&]() noexcept { return run_series(kernel, system_platform(), session.series()); }();
    const RunOutcome& outcome = series.total;
    session.print_warnings(series);

    const ExitStatus exit = exit_status(outcome);
    std::fprintf(stderr, "%s\n", run_summary(program, outcome, session.verdict(series, exit.verdict)).c_str());
    const int code = session.finish(series, exit.code);
    // Last: the record may name stdout's file.
    return close_stdout(program) ? code : after_delivery_failure(code);
}

}  // namespace

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    open_closed_standard_streams();
    try {
        return run_program(argc, argv, kernel);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: error: out of memory; no score\n", kernel.program);
        return kExitNoThreadOrMemory;
    }
}
