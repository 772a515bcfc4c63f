#include "run/session/bench_main.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "platform/event_file.h"
#include "platform/priority.h"
#include "platform/privilege.h"
#include "platform/standard_streams.h"
#include "platform/threads.h"
#include "run/session/bench_session.h"
#include "run/session/instruction_set.h"
#include "run/record/memory_reserve.h"
#include "run/session/option_table.h"
#include "run/session/options.h"
#include "run/session/stability_session.h"
#include "run/session/standard_output.h"
#include "run/texts/exit_status.h"
#include "run/texts/health_status.h"

#ifndef BENCH_VERSION
#define BENCH_VERSION "unknown"
#endif

namespace {

std::string seconds_text(std::uint64_t ms) {
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + " ms";
}

// bench-stability's kernels: those named that this processor runs, or by default every one it
// runs (one it lacks left out and said), and the kernels' times settled against the turns'. The
// reason the run cannot be done, with its exit code, or nullopt.
struct MixRefusal {
    int code;
    std::string reason;
};
std::optional<MixRefusal> settle_mix(const char* program, std::span<const KernelEntry> table, StabilityOptions& options,
                                     std::vector<const KernelEntry*>& kernels) {
    if (options.kernels.empty()) {
        for (const KernelEntry& entry : table) {
            if (processor_runs(entry.needs)) {
                kernels.push_back(&entry);
            } else {
                std::fprintf(stderr, "%s: note: this processor does not support %s: kernel %s left out\n", program,
                             instruction_set_name(entry.needs), entry.name);
            }
        }
    } else {
        for (const std::string& name : options.kernels) {
            const KernelEntry* entry = nullptr;
            for (const KernelEntry& candidate : table)
                if (name == candidate.name) entry = &candidate;
            if (!processor_runs(entry->needs)) {
                return MixRefusal{kExitInstructionSetMissing, std::string("this processor does not support ") +
                                                                  instruction_set_name(entry->needs) + " (--kernels " +
                                                                  name + ")"};
            }
            kernels.push_back(entry);
        }
    }
    options.kernels.clear();
    for (const KernelEntry* entry : kernels) options.kernels.emplace_back(entry->name);
    if (options.inject_kernel &&
        std::find(options.kernels.begin(), options.kernels.end(), *options.inject_kernel) == options.kernels.end()) {
        return MixRefusal{kExitUsage, "--inject-kernel: " + *options.inject_kernel + " is not one of this run's kernels"};
    }
    const std::uint64_t count = kernels.size();
    auto& kernel_ms = options.kernel_time_ms;
    if (options.per_core) {
        auto& turn_ms = options.core_time_ms;
        if (!kernel_ms) {
            kernel_ms = std::max<std::uint64_t>(1, *turn_ms / count);
        } else if (!turn_ms) {
            turn_ms = *kernel_ms * count;
        } else if (*turn_ms < *kernel_ms * count) {
            return MixRefusal{kExitUsage, "--core-time " + seconds_text(*turn_ms) + " is shorter than its " +
                                              std::to_string(count) + " kernels of --kernel-time " +
                                              seconds_text(*kernel_ms) + ": give at least --core-time " +
                                              seconds_text(*kernel_ms * count) + ", or leave it out"};
        }
    } else {
        const std::uint64_t duration_ms = options.duration_ms.value_or(0);
        if (!kernel_ms) {
            kernel_ms = duration_ms > 0 ? std::max<std::uint64_t>(1, duration_ms / count) : kDefaultCoreTimeMs;
        } else if (duration_ms > 0 && duration_ms < *kernel_ms * count) {
            return MixRefusal{kExitUsage, "--duration " + seconds_text(duration_ms) + " is shorter than one round of " +
                                              std::to_string(count) + " kernels of --kernel-time " +
                                              seconds_text(*kernel_ms) + ": give at least --duration " +
                                              seconds_text(*kernel_ms * count)};
        }
    }
    return std::nullopt;
}

// --resume: the journal's run in `options`, or why it cannot go on.
std::optional<std::string> read_resumed(BenchOptions& options, const KernelEntry& kernel) {
    const std::string path = *options.stability.resume_path;
    std::string text, error;
    if (!read_whole_file(path, text, error)) return "cannot read '" + path + "': " + error;
    std::variant<StabilityJournal, std::string> read = read_journal(text);
    if (const std::string* refusal = std::get_if<std::string>(&read)) return "'" + path + "': " + *refusal;
    StabilityJournal& journal = std::get<StabilityJournal>(read);
    if (journal.program != kernel.program)
        return "'" + path + "' is the journal of a " + journal.program + " run, not of " + kernel.program;
    if (journal.kernel != kernel.name)
        return "'" + path + "' is the journal of a run of kernel " + journal.kernel + ", not " + kernel.name;
    options.stability = journal.options;
    options.stability.resume_path = path;
    options.stability.events_path = path;
    options.resumed = std::move(journal);
    return std::nullopt;
}

// A command line refused before the session: where --json named a file, the record says why
// nothing ran. Returns the exit code, 2.
int record_refusal(const KernelEntry& kernel, const std::optional<std::string>& json_path, const std::string& reason) {
    if (!json_path) return kExitUsage;
    BenchOptions options;
    options.json_path = json_path;
    BenchSession session(kernel, options, BENCH_VERSION);
    return session.open_record() ? session.refused(reason) : kExitUsage;
}

// Everything before the runs: the command line, the record's file, the conditions and the
// processor check. Nothing here touches the display or starts any work. False, with `code`
// set, when the program ends here; from the record's opening on, every end leaves a record.
bool prepare(int argc, char** argv, const KernelEntry& kernel, std::span<const KernelEntry> mix,
             std::unique_ptr<BenchSession>& session, int& code, bool& stability) {
    const char* program = kernel.program;
    const ParsedCommandLine command_line =
        parse_command_line(argc, argv, program, BENCH_VERSION, processors_available(), kernel.design, !mix.empty());
    if (!command_line.options) {
        std::fputs(command_line.err.c_str(), stderr);
        code = !command_line.out.empty() && !print_text(program, command_line.out) ? kExitReportNotWritten
                                                                                   : command_line.exit_code;
        if (command_line.refused_record) code = record_refusal(kernel, command_line.refused_record, command_line.refusal);
        if (!command_line.refusal.empty() && health_check_asked(argc, argv) &&
            !print_line(program, usage_status_line(command_line.refusal)))
            code = after_delivery_failure(code);
        return false;
    }
    BenchOptions options = *command_line.options;
    if (options.stability.resume_path) {
        if (std::optional<std::string> refusal = read_resumed(options, kernel)) {
            std::fprintf(stderr, "%s: --resume: %s\n", program, refusal->c_str());
            code = record_refusal(kernel, options.json_path, "--resume: " + *refusal);
            return false;
        }
    }
    stability = options.stability.active();
    // A mix of kernels has no standard score to give: a bare command line is a mistake, not a
    // guess at how long to test.
    if (!mix.empty() && !stability) {
        const std::string reason = "give " + stability_starters_text() + ": this program runs the stability test alone";
        std::fprintf(stderr, "%s: %s (see --help)\n", program, reason.c_str());
        code = record_refusal(kernel, options.json_path, reason);
        return false;
    }
    session = std::make_unique<BenchSession>(kernel, options, BENCH_VERSION);
    if (!session->open_record()) {
        code = kExitUsage;
        return false;
    }
    session->read_conditions();
    check_memory();
    if (!mix.empty()) {
        StabilityOptions settled = options.stability;  // a resumed run's from its journal
        // The mix shares this time out among its kernels; the session fits it to the deadline.
        if (settled.health_check) settled.duration_ms = kHealthCheckMs;
        std::vector<const KernelEntry*> kernels;
        if (const std::optional<MixRefusal> refusal = settle_mix(program, mix, settled, kernels)) {
            std::fprintf(stderr, "%s: %s%s\n", program, refusal->reason.c_str(),
                         refusal->code == kExitUsage ? " (see --help)" : "");
            code = session->ended_before_runs(refusal->code, refusal->reason.c_str());
            if (settled.health_check && !print_line(program, unknown_status_line(refusal->reason)))
                code = after_delivery_failure(code);
            return false;
        }
        session->use_mix(kernels, settled);
        return true;
    }
    // Before the display or any work: the kernel's first instruction would end the process.
    if (!processor_runs(kernel.needs)) {
        const std::string reason = std::string("this processor does not support ") + instruction_set_name(kernel.needs);
        std::fprintf(stderr, "%s: %s; run %s\n", program, reason.c_str(), program_instead(kernel.needs));
        code = session->ended_before_runs(kExitInstructionSetMissing, reason.c_str());
        if (options.stability.health_check && !print_line(program, unknown_status_line(reason)))
            code = after_delivery_failure(code);
        return false;
    }
    return true;
}

}  // namespace

namespace {

int program_main(int argc, char** argv, const KernelEntry& kernel, std::span<const KernelEntry> mix) {
    clear_secure_environment();
    renew_memory_reserve();
    open_closed_standard_streams();
    const char* program = kernel.program;
    int code = kExitVerified;
    std::unique_ptr<BenchSession> session;
    bool stability = false;
    try {
        if (!prepare(argc, argv, kernel, mix, session, code, stability)) return code;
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

}  // namespace

int bench_main(int argc, char** argv, const KernelEntry& kernel) {
    return convention_code(exit_convention_asked(argc, argv), program_main(argc, argv, kernel, {}));
}

int stability_main(int argc, char** argv, const KernelEntry& program, std::span<const KernelEntry> kernels) {
    return convention_code(exit_convention_asked(argc, argv), program_main(argc, argv, program, kernels));
}
