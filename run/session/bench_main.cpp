#include "run/session/bench_main.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "platform/priority.h"
#include "platform/privilege.h"
#include "platform/standard_streams.h"
#include "platform/threads.h"
#include "run/session/bench_session.h"
#include "run/session/instruction_set.h"
#include "run/record/memory_reserve.h"
#include "run/session/options.h"
#include "run/session/stability_session.h"
#include "run/session/standard_output.h"
#include "run/texts/exit_status.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

// Everything before the runs: the command line, the record's file, the conditions and the
// processor check. Nothing here touches the display or starts any work. False, with `code`
// set, when the program ends here; from the record's opening on, every end leaves a record.
bool prepare(int argc, char** argv, const KernelEntry& kernel, std::unique_ptr<BenchSession>& session, int& code,
             bool& stability) {
    const char* program = kernel.program;
    const ParsedCommandLine command_line = parse_command_line(argc, argv, program, BENCH_VERSION, processors_available(), kernel.design);
    if (!command_line.options) {
        std::fputs(command_line.err.c_str(), stderr);
        code = !command_line.out.empty() && !print_text(program, command_line.out) ? kExitReportNotWritten
                                                                                   : command_line.exit_code;
        return false;
    }
    stability = command_line.options->stability.active();
    session = std::make_unique<BenchSession>(kernel, *command_line.options, BENCH_VERSION);
    if (!session->open_record()) {
        code = kExitUsage;
        return false;
    }
    session->read_conditions();
    check_memory();
    // Before the display or any work: the kernel's first instruction would end the process.
    if (!processor_runs(kernel.needs)) {
        const std::string reason = std::string("this processor does not support ") + instruction_set_name(kernel.needs);
        std::fprintf(stderr, "%s: %s; run %s\n", program, reason.c_str(), program_instead(kernel.needs));
        code = session->ended_before_runs(kExitInstructionSetMissing, reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    clear_secure_environment();
    renew_memory_reserve();
    open_closed_standard_streams();
    const char* program = kernel.program;
    int code = kExitVerified;
    std::unique_ptr<BenchSession> session;
    bool stability = false;
    try {
        if (!prepare(argc, argv, kernel, session, code, stability)) return code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: error: out of memory; no score\n", program);
        if (session == nullptr) return kExitNoThreadOrMemory;
        try {
            return session->out_of_memory(kExitNoThreadOrMemory, kOutOfMemoryBeforeRuns, nullptr);
        } catch (const std::bad_alloc&) {
            return kExitNoThreadOrMemory;
        }
    }
    // The standard run's class is set before anything is loaded or opened, and the capability
    // that may have granted it goes right after: the display, SDL, what they load and every
    // thread never hold it. The driver asks again before the timed region and is answered alike.
    if (!stability) raise_to_realtime();
    drop_scheduling_privilege();
    runs_begin();
    code = session->run(system_stability_platform());
    // Last: the record may go to stdout's pipe.
    return close_stdout(program) ? code : after_delivery_failure(code);
}
