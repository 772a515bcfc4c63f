#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Changes to the test's own environment for a child: a value sets the variable, nullopt
// removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A program started by a test, its stdout and stderr captured in files. The destructor ends
// it (by its PID, SIGKILL) and reaps it if it is still running, so no test leaves one behind.
class ChildProcess {
public:
    // `fd3`, when not -1, is handed to the child as its file descriptor 3.
    ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env = {}, int fd3 = -1);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end up to `limit`; false on time-out, with the child still running.
    bool wait(std::chrono::milliseconds limit);
    void send(int signal_number) const;

    bool exited() const { return ended_ && WIFEXITED(status_); }
    int exit_code() const { return exited() ? WEXITSTATUS(status_) : -1; }
    int end_signal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    std::string out() const;
    std::string err() const;
    // "exit code N", "killed by signal N" or "still running", for failure messages.
    std::string describe_end() const;

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    std::string out_path_;
    std::string err_path_;
};

struct ToolResult {
    int exit_code = -1;  // -1 when it did not start, did not end within its time or was killed
    std::string out;
    std::string err;
};

// Runs a short helper program to its end (at most `limit`).
ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env = {},
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

// The full path of `program` on PATH, or empty.
std::string find_on_path(const std::string& program);

std::vector<std::string> split_lines(const std::string& text);
// How many lines of `text` hold `part`.
int count_lines_with(const std::string& text, const std::string& part);
// How many times `part` stands in `text`, overlapping ones included.
std::size_t occurrences(const std::string& text, const std::string& part);

// The processors this process may use, ascending.
std::vector<int> allowed_processors();

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> children_of(pid_t parent);
// True while `pid` is a process that has not ended (a zombie has ended).
bool process_alive(pid_t pid);

// A copy of `program` that the unprivileged user nobody (65534) may run, in a fresh folder under
// /tmp that goes with this object; `path` is empty when the copy could not be made.
struct UnprivilegedCopy {
    explicit UnprivilegedCopy(const std::string& program);
    ~UnprivilegedCopy();
    UnprivilegedCopy(const UnprivilegedCopy&) = delete;
    UnprivilegedCopy& operator=(const UnprivilegedCopy&) = delete;

    // `command` run as nobody, through setpriv.
    static std::vector<std::string> as_nobody(std::vector<std::string> command);

    std::string dir;
    std::string path;
};
