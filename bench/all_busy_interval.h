#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// One thread's progress: (time, iterations so far) at each of its row ends. Only the first and
// the last entries are kept, enough to read its count at the start and at the end of the
// interval in which every thread ran (both lie within a few rows of its own start and end).
class ProgressLog {
public:
    static constexpr std::size_t kKept = 4096;

    void add(double seconds, std::uint64_t iterations) {
        const Entry entry{seconds, iterations};
        if (head_count_ < kKept) head_[head_count_++] = entry;
        tail_[added_ % kKept] = entry;
        ++added_;
    }

    bool empty() const { return added_ == 0; }
    double first_time() const { return head_[0].seconds; }
    double last_time() const { return tail_[(added_ - 1) % kKept].seconds; }

    // The iterations done by `seconds`, linear within the row that was running then; false
    // where that time is outside what the log kept.
    bool iterations_at(double seconds, double* iterations) const {
        if (empty()) return false;
        if (seconds <= head_[head_count_ - 1].seconds) {
            return interpolate(std::vector<Entry>(head_.begin(), head_.begin() + head_count_), seconds, iterations);
        }
        const std::size_t kept = std::min(added_, kKept);
        const std::size_t oldest = added_ > kKept ? added_ % kKept : 0;
        std::vector<Entry> tail;
        for (std::size_t i = 0; i < kept; ++i) tail.push_back(tail_[(oldest + i) % kKept]);
        return interpolate(tail, seconds, iterations);
    }

private:
    struct Entry {
        double seconds;
        std::uint64_t iterations;
    };

    static bool interpolate(const std::vector<Entry>& entries, double seconds, double* iterations) {
        if (entries.empty() || seconds < entries.front().seconds || seconds > entries.back().seconds) return false;
        const auto at = std::lower_bound(entries.begin(), entries.end(), seconds,
                                         [](const Entry& e, double s) { return e.seconds < s; });
        if (at->seconds == seconds) {
            *iterations = static_cast<double>(at->iterations);
            return true;
        }
        const Entry& before = *(at - 1);
        const double share = (seconds - before.seconds) / (at->seconds - before.seconds);
        *iterations = static_cast<double>(before.iterations) +
                      share * static_cast<double>(at->iterations - before.iterations);
        return true;
    }

    std::array<Entry, kKept> head_{};
    std::array<Entry, kKept> tail_{};
    std::size_t head_count_ = 0;
    std::size_t added_ = 0;
};

struct AllBusyFigure {
    bool valid = false;            // every thread ran through one common interval
    double interval_seconds = 0;  // from the last thread's start to the first thread's end
    double iterations_per_second = 0;  // all threads' iterations in the interval over its length
    double thread_min = 0, thread_median = 0, thread_max = 0;  // each thread's rate in it
};

// The threads' iterations over the interval in which all of them were running.
inline AllBusyFigure common_interval_figure(const std::vector<const ProgressLog*>& logs) {
    AllBusyFigure figure;
    if (logs.empty()) return figure;
    double start = 0, end = 0;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        if (logs[i]->empty()) return figure;
        start = i == 0 ? logs[i]->first_time() : std::max(start, logs[i]->first_time());
        end = i == 0 ? logs[i]->last_time() : std::min(end, logs[i]->last_time());
    }
    if (!(end > start)) return figure;
    std::vector<double> rates;
    double total = 0;
    for (const ProgressLog* log : logs) {
        double at_start = 0, at_end = 0;
        if (!log->iterations_at(start, &at_start) || !log->iterations_at(end, &at_end)) return figure;
        total += at_end - at_start;
        rates.push_back((at_end - at_start) / (end - start));
    }
    std::sort(rates.begin(), rates.end());
    const std::size_t n = rates.size();
    figure.valid = true;
    figure.interval_seconds = end - start;
    figure.iterations_per_second = total / (end - start);
    figure.thread_min = rates.front();
    figure.thread_max = rates.back();
    figure.thread_median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
    return figure;
}
