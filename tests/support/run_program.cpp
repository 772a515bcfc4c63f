/*
 * Starts a program with the given arguments and a changed copy of this process's environment,
 * waits for it to end and hands back its exit code and both output streams. The streams go to two
 * temporary files that are read and deleted after the wait. program_on_path puts its question to a
 * shell by the same route.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& unset,
                          const std::vector<std::string>& set) {
    std::vector<std::string> environment;
    // An inherited variable that `set` redefines is dropped too, so the child sees the name once:
    // with A=1 inherited and A=2 in `set`, the child gets A=2.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item(*entry);
        const std::string name = item.substr(0, item.find('='));
        bool drop = false;
        for (const std::string& u : unset) drop = drop || u == name;
        for (const std::string& s : set) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) environment.push_back(item);
    }
    for (const std::string& s : set) environment.push_back(s);

    // A file does not fill up as a pipe does, so the child cannot block on its output while
    // waitpid waits.
    char out_path[] = "/tmp/bench-test-out-XXXXXX";
    char err_path[] = "/tmp/bench-test-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    // args and env point into argv and environment, so neither may change before the spawn; a null
    // pointer must end each array.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    ProgramResult result;
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A failed spawn skips this and leaves exit_code at -1. Signal 9 gives 128 + 9 = 137.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    unlink(out_path);
    unlink(err_path);
    return result;
}

bool program_on_path(const std::string& name) {
    return run_program({"sh", "-c", "command -v " + name + " >/dev/null"}).exit_code == 0;
}
