// What a kernel can give with every usable processor busy at once: one pinned thread per
// processor the process may run on, all released at one instant, each rendering the eight views
// over and over for the same length of time. The figure is the sum of the threads' iterations
// over the interval in which all of them ran, divided by its length, so no thread counts time
// in which others had already stopped or not yet started (separate processes overlap only in
// part and overstate the limit). The threads run in the real-time class where the system allows
// it, as the programs' workers do.
// Usage: all_busy_bench [--kernel fpu|sse2|avx2|avx512] [--seconds S] [--repetitions N]
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/all_busy_interval.h"
#include "core/kernel_table.h"
#include "core/tables.h"
#include "core/view_geometry.h"
#include "platform/priority.h"
#include "platform/threads.h"
#include "run/session/instruction_set.h"

namespace {

double monotonic_seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Shared {
    const RowKernel* kernel = nullptr;
    double release = 0;  // monotonic seconds
    double end = 0;
};
Shared shared;

struct Worker {
    ThreadHandle handle;
    ProgressLog log;
};
std::vector<Worker> workers;

// Rows of the eight views in the order a pass renders them, round and round, logging the time
// and the iterations so far at every row's end until the end time has passed.
void render_until_stopped(int index) {
    Worker& worker = workers[static_cast<std::size_t>(index)];
    const RowKernel& kernel = *shared.kernel;
    WorkerScratch scratch;
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(kImageSize) * kImageSize);
    // Each thread keeps the time itself: once released, a real-time thread on every processor
    // leaves none to a thread that would tell them.
    while (monotonic_seconds() < shared.release) {
    }
    std::uint64_t iterations = 0;
    worker.log.add(monotonic_seconds(), 0);
    for (;;) {
        for (int view_index = kViewCount - 1; view_index >= 0; --view_index) {
            const View& view = kViewTable[static_cast<std::size_t>(view_index)];
            const double step = view_step(view.x_min, view.x_max);
            if (kernel.prepare != nullptr) kernel.prepare(scratch, step);
            for (std::int32_t row = 0; row < kImageSize; ++row) {
                iterations += kernel.render_row(scratch, frame.data() + row * kImageSize, row_ci(step, row, view.y_min),
                                                view.x_min, step, ColourLut.data());
                worker.log.add(monotonic_seconds(), iterations);
                if (monotonic_seconds() >= shared.end) return;
            }
        }
    }
}

struct Options {
    const KernelEntry* entry = &kAvx512Kernel;
    double seconds = 2.0;
    int repetitions = 1;
};

[[noreturn]] void usage(const char* problem) {
    std::fprintf(stderr, "all_busy_bench: %s\nusage: all_busy_bench [--kernel fpu|sse2|avx2|avx512] [--seconds S] "
                         "[--repetitions N]\n", problem);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) usage(("no value after " + option).c_str());
        const char* value = argv[++i];
        char* end = nullptr;
        if (option == "--kernel") {
            options.entry = nullptr;
            for (const KernelEntry& entry : kKernelTable) {
                if (std::strcmp(entry.name, value) == 0) options.entry = &entry;
            }
            if (options.entry == nullptr) usage("unknown kernel");
        } else if (option == "--seconds") {
            options.seconds = std::strtod(value, &end);
            if (*end != '\0' || !(options.seconds > 0.0 && options.seconds <= 600.0)) usage("--seconds takes 0 < S <= 600");
        } else if (option == "--repetitions") {
            const long n = std::strtol(value, &end, 10);
            if (*end != '\0' || n < 1 || n > 1000) usage("--repetitions takes 1 to 1000");
            options.repetitions = static_cast<int>(n);
        } else {
            usage(("unknown option " + option).c_str());
        }
    }
    return options;
}

std::vector<int> usable_processors() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof(mask), &mask) != 0) return processors;
    for (int p = 0; p < CPU_SETSIZE; ++p) {
        if (CPU_ISSET(p, &mask)) processors.push_back(p);
    }
    return processors;
}

// One release of every thread; false where a thread could not be started or pinned.
bool run_once(const std::vector<int>& processors, double seconds, AllBusyFigure* figure, double* latest_start) {
    workers = std::vector<Worker>(processors.size());
    const int count = static_cast<int>(processors.size());
    for (int i = 0; i < count; ++i) {
        if (!create_suspended_thread(workers[i].handle, render_until_stopped, i, 1024 * 1024)) return false;
        if (!pin_thread(workers[i].handle, processors[i])) return false;
    }
    // Far enough ahead for every thread to be awake and waiting on its processor.
    shared.release = monotonic_seconds() + 0.02;
    shared.end = shared.release + seconds;
    for (Worker& worker : workers) resume_thread(worker.handle);
    for (Worker& worker : workers) wait_for_threads(&worker.handle, 1);
    std::vector<const ProgressLog*> logs;
    *latest_start = 0;
    for (const Worker& worker : workers) {
        logs.push_back(&worker.log);
        if (!worker.log.empty()) *latest_start = std::max(*latest_start, worker.log.first_time() - shared.release);
    }
    *figure = common_interval_figure(logs);
    for (Worker& worker : workers) release_thread(worker.handle);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    if (!processor_runs(options.entry->needs)) {
        std::fprintf(stderr, "all_busy_bench: this processor does not run the %s kernel\n", options.entry->name);
        return 1;
    }
    build_colour_lut();
    // At the class the programs' workers run in, so that other load weighs on both alike.
    const bool realtime = raise_to_realtime();
    shared.kernel = options.entry->kernel;
    const std::vector<int> processors = usable_processors();
    if (processors.empty()) {
        std::fprintf(stderr, "all_busy_bench: no usable processor\n");
        return 1;
    }
    std::vector<double> rates;
    const char* priority = realtime ? "real-time" : "normal priority";
    for (int r = 0; r < options.repetitions; ++r) {
        AllBusyFigure figure;
        double latest_start = 0;
        if (!run_once(processors, options.seconds, &figure, &latest_start)) {
            std::fprintf(stderr, "all_busy_bench: could not start and pin a thread on every usable processor\n");
            return 1;
        }
        // A thread held off its processor (by other real-time load) past the others' end leaves
        // no common interval: that repetition says so and counts for nothing.
        if (!figure.valid) {
            std::fprintf(stderr, "all_busy_bench: %s %.3f s: no interval in which all %zu threads ran (%s; the latest "
                                 "started %.1f ms after the release)\n",
                         options.entry->name, options.seconds, processors.size(), priority, latest_start * 1e3);
            continue;
        }
        rates.push_back(figure.iterations_per_second / 1e6);
        std::printf("%s %.3f s: %zu threads (%s), common interval %.4f s (the latest started %.2f ms after the "
                    "release), %.0f M iterations/s; per thread min %.0f median %.0f max %.0f\n",
                    options.entry->name, options.seconds, processors.size(), priority, figure.interval_seconds,
                    latest_start * 1e3, figure.iterations_per_second / 1e6, figure.thread_min / 1e6,
                    figure.thread_median / 1e6, figure.thread_max / 1e6);
        std::fflush(stdout);
    }
    if (rates.empty()) return 1;
    if (rates.size() > 1) {
        std::sort(rates.begin(), rates.end());
        const std::size_t n = rates.size();
        const double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
        std::printf("%s %.3f s: median %.0f M iterations/s of %zu, min %.0f max %.0f\n", options.entry->name,
                    options.seconds, median, n, rates.front(), rates.back());
    }
    return 0;
}
