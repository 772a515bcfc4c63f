/*
 * Starts programs for tests, captures their output in temporary files and looks processes up in
 * /proc. A ChildProcess spawns in its constructor, but its end is recorded only by running(),
 * which wait() polls; until one of them has seen the end, exit_code() gives -1 and describe_end()
 * says the child still runs. run_tool() wraps that cycle for short helpers, and UnprivilegedCopy
 * is built on run_tool().
 */
#include "tests/support/child_process.h"

#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

const char* temp_dir() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

// mkstemp() creates the file and writes the unique name over the X's in place. The descriptor is
// closed at once because the child opens the file again by its path.
std::string temp_path(const char* what) {
    std::string pattern = std::string(temp_dir()) + "/bench-" + what + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) close(fd);
    return pattern;
}

// Drops every inherited variable named in `changes`, then appends those that have a value. A
// replaced variable thus appears once, and one mapped to nullopt not at all.
std::vector<std::string> child_environment(const EnvChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.count(name) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (value) result.push_back(name + "=" + *value);
    }
    return result;
}

// Builds the null-terminated array that the spawn call expects. The pointers lead into `strings`,
// which must outlive the result and stay unmodified while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// A file that cannot be opened reads as empty, which read_stat() relies on for processes that are
// gone.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env, int fd3)
    : out_path_(temp_path("out")), err_path_(temp_path("err")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // No O_CREAT here: temp_path() has already created both output files.
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_TRUNC, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);

    std::vector<std::string> args = argv;
    std::vector<std::string> environment = child_environment(env);
    std::vector<char*> arg_pointers = pointers(args);
    std::vector<char*> env_pointers = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp() returns an error number instead of setting errno. On failure pid_ stays -1,
    // so started() is false and the other methods leave the child alone.
    if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // running() comes first because it reaps a child that has already ended. The kill therefore
    // goes to a PID that is still ours, and the blocking waitpid() after it leaves no zombie.
    if (started() && running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    unlink(out_path_.c_str());
    unlink(err_path_.c_str());
}

bool ChildProcess::running() {
    if (!started() || ended_) return false;
    // With WNOHANG, waitpid() returns 0 while the child runs and its PID once it has ended, which
    // also reaps it. ended_ then prevents a second waitpid() and keeps status_ as it was.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

bool ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The child is checked before the deadline, so even a limit of 0 notices one that has already
    // ended.
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void ChildProcess::send(int signal_number) const {
    // Once the child is reaped the kernel may give its PID to another process, so no signal is
    // sent after ended_ is set.
    if (started() && !ended_) kill(pid_, signal_number);
}

std::string ChildProcess::out() const { return read_file(out_path_); }

std::string ChildProcess::err() const { return read_file(err_path_); }

std::string ChildProcess::describe_end() const {
    if (!started()) return "never started";
    if (!ended_) return "still running";
    if (WIFEXITED(status_)) return "exit code " + std::to_string(WEXITSTATUS(status_));
    return "killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) + ")";
}

ToolResult run_tool(const std::vector<std::string>& argv, const EnvChanges& env, std::chrono::milliseconds limit) {
    ToolResult result;
    ChildProcess tool(argv, env);
    // On a time-out the result keeps exit code -1 and empty texts, and the destructor of `tool`
    // kills the program.
    if (!tool.started() || !tool.wait(limit)) return result;
    result.exit_code = tool.exit_code();
    result.out = tool.out();
    result.err = tool.err();
    return result;
}

std::string find_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry in PATH stands for the current directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after the last match, so "aa" is found twice in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

int count_lines_with(const std::string& text, const std::string& part) {
    const std::vector<std::string> lines = split_lines(text);
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

namespace {

// The state letter and the parent of a process, from /proc/PID/stat; false when it is gone.
bool read_stat(pid_t pid, char& state, pid_t& parent) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return false;
    // For "42 (a) b) S 7" this leaves " S 7": state S, parent 7.
    std::istringstream fields(stat.substr(name_end + 1));
    long parent_id = 0;
    if (!(fields >> state >> parent_id)) return false;
    parent = static_cast<pid_t>(parent_id);
    return true;
}

}  // namespace

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips entries such as "self" or "meminfo"; only wholly numeric names are processes. One
        // that ends before its stat file is read is skipped below.
        if (pid <= 0 || *end != '\0') continue;
        char state = 0;
        pid_t its_parent = 0;
        if (read_stat(static_cast<pid_t>(pid), state, its_parent) && its_parent == parent) {
            children.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(proc);
    return children;
}

bool process_alive(pid_t pid) {
    char state = 0;
    pid_t parent = 0;
    return read_stat(pid, state, parent) && state != 'Z' && state != 'X';
}

UnprivilegedCopy::UnprivilegedCopy(const std::string& program) {
    char folder[] = "/tmp/bench-user-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    dir = folder;
    const std::string copy = dir + "/" + program.substr(program.rfind('/') + 1);
    // mkdtemp() makes the folder accessible to its owner alone, so the folder needs the 755 as
    // much as the program does. `dir` is set before this, so the destructor also removes a copy
    // that failed halfway.
    if (run_tool({"cp", program, copy}).exit_code == 0 && run_tool({"chmod", "755", dir, copy}).exit_code == 0) {
        path = copy;
    }
}

UnprivilegedCopy::~UnprivilegedCopy() {
    if (!dir.empty()) run_tool({"rm", "-rf", dir});
}

std::vector<std::string> UnprivilegedCopy::as_nobody(std::vector<std::string> command) {
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

std::vector<int> allowed_processors() {
    cpu_set_t mask;
    // Cleared first so that a failed query yields an empty list.
    CPU_ZERO(&mask);
    sched_getaffinity(0, sizeof mask, &mask);
    std::vector<int> ids;
    for (int id = 0; id < CPU_SETSIZE; ++id)
        if (CPU_ISSET(id, &mask)) ids.push_back(id);
    return ids;
}
