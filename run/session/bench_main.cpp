#include "run/session/bench_main.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/standard_streams.h"
#include "platform/threads.h"
#include "run/session/bench_session.h"
#include "run/session/instruction_set.h"
#include "run/session/options.h"
#include "run/session/stability_session.h"
#include "run/session/standard_output.h"
#include "run/texts/exit_status.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

// Everything before the runs: the command line, the processor check and the session with its
// record's file. Nothing here touches the display or starts any work. Null, with `code` set,
// when the program ends here.
// `options` receives the command line's options; a stability run opens its files itself.
std::unique_ptr<BenchSession> prepare(int argc, char** argv, const KernelEntry& kernel, int& code,
                                      BenchOptions& options) {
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
                     instruction_set_name(kernel.needs), program_instead(kernel.needs));
        code = kExitInstructionSetMissing;
        return nullptr;
    }
    options = *command_line.options;
    auto session = std::make_unique<BenchSession>(kernel, options, BENCH_VERSION);
    if (!options.stability.active() && !session->open_record()) {
        code = kExitUsage;
        return nullptr;
    }
    return session;
}

}  // namespace

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    open_closed_standard_streams();
    const char* program = kernel.program;
    int code = kExitVerified;
    std::unique_ptr<BenchSession> session;
    BenchOptions options;
    try {
        session = prepare(argc, argv, kernel, code, options);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: error: out of memory; no score\n", program);
        return kExitNoThreadOrMemory;
    }
    if (session == nullptr) return code;

    if (options.stability.active()) {
        code = run_stability_session(kernel, options, session->facts(), system_stability_platform());
        return close_stdout(program) ? code : after_delivery_failure(code);
    }

    // Memory that runs out while the display is held ends the program as a crash does, which
    // gives the desktop back.
    const SessionResult result = [&]() noexcept {
        return session->present(run_series(kernel, system_platform(), session->series()));
    }();
    code = session->finish(result);
    // Last: the record may go to stdout's pipe.
    return close_stdout(program) ? code : after_delivery_failure(code);
}
