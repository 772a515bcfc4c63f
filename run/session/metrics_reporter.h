#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/record_file.h"
#include "run/record/prometheus_metrics.h"
#include "run/session/file_reporter.h"

// The --prometheus metrics, written once the session has ended into the file opened before the
// runs, replaced whole as the record is. Told last, so that its exit code is the process's, a
// record that could not be written included.
class MetricsReporter : public FileReporter {
public:
    // `mode` as MetricsRun names it; the session's start is read here.
    MetricsReporter(std::unique_ptr<RecordFile> file, std::string path, const char* mode);
    int session_ended(const SessionFacts& facts, const ModeResult& result, const std::vector<std::string>& warnings,
                      int exit_code) override;
    // A session that ended before any run, or once memory ran out (`verified`: the runs so far
    // were); formed without allocating. Returns like session_ended().
    int ended_short(const SessionFacts& facts, bool verified, int exit_code);

private:
    MetricsRun now() const;

    const char* mode_;
    std::int64_t start_utc_ms_;
    std::uint64_t start_us_;
};
