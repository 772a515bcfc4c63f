// The tree that `cmake --install` makes in a prefix of its own (the test fixture installs it):
// every program runs from the prefix's bin/ alone, headless and verified; each manual page
// renders and names exactly the options and exit codes that its program's --help names, and its
// bash completion offers those options; the
// documentation is where the distribution looks for it, and the real-time grant of the shipped
// example works as the programs' note says.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/installed_programs.h"

namespace {

const std::string kPrefix = BENCH_INSTALL_PREFIX;
const std::string kDocDir = kPrefix + "/share/doc/" BENCH_PACKAGE_NAME;

std::string page_path(const ProgramUnderTest& program) {
    return kPrefix + "/share/man/man1/" + program.entry->program + ".1.gz";
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first capture of `tag` on each line from the line that matches `from` up to the next
// line that matches `to` (or the end), sorted: the options or exit codes a text lists.
std::vector<std::string> listed(const std::string& text, const std::regex& from, const std::regex& to,
                                const std::regex& tag) {
    std::set<std::string> found;
    bool inside = false;
    for (const std::string& line : split_lines(text)) {
        if (!inside) {
            inside = std::regex_search(line, from);
            continue;
        }
        if (std::regex_search(line, to)) break;
        std::smatch match;
        if (std::regex_search(line, match, tag)) found.insert(match[1]);
    }
    return {found.begin(), found.end()};
}

// --help lists its options two blanks in, in every block (the standard run's "Options", the
// stability test's), its exit codes under "Exit codes:".
std::vector<std::string> help_options(const std::string& help) {
    std::set<std::string> found;
    for (const std::string& line : split_lines(help)) {
        std::smatch match;
        if (std::regex_search(line, match, std::regex("^  (--[a-z][a-z-]*)( |$)"))) found.insert(match[1]);
    }
    return {found.begin(), found.end()};
}
std::vector<std::string> help_exit_codes(const std::string& help) {
    return listed(help, std::regex("^Exit codes:"), std::regex("^\\S"), std::regex("^  ([0-9]+(\\+N)?)( |$)"));
}
// man sets a section's heading at the margin and its tagged items seven columns in.
const std::regex kHeading("^[A-Z][A-Z ]*$");
std::vector<std::string> page_options(const std::string& page) {
    return listed(page, std::regex("^OPTIONS$"), kHeading, std::regex("^ {7}(--[a-z][a-z-]*)( |$)"));
}
std::vector<std::string> page_exit_codes(const std::string& page) {
    return listed(page, std::regex("^EXIT STATUS$"), kHeading, std::regex("^ {7}([0-9]+(\\+N)?)( |$)"));
}

// The program's installed page as man renders it, eighty columns wide.
ToolResult rendered_page(const ProgramUnderTest& program) {
    return run_tool({"man", "--warnings", "-l", page_path(program)},
                    {{"LC_ALL", "C"}, {"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
}

class InstalledPrograms : public ::testing::TestWithParam<ProgramUnderTest> {
protected:
    void SetUp() override { SKIP_UNLESS_PROCESSOR_RUNS(*GetParam().entry); }
};

TEST_P(InstalledPrograms, RunFromThePrefixAloneHeadlessAndVerified) {
    const ProgramUnderTest& program = GetParam();
    expect_headless_run_verified(program.path, program);
    // Nothing of the build folder is loaded: the program is whole without it.
    const ToolResult libraries = run_tool({"ldd", program.path});
    EXPECT_EQ(libraries.exit_code, 0) << libraries.err;
    EXPECT_EQ(libraries.out.find("not found"), std::string::npos) << libraries.out;
    EXPECT_EQ(libraries.out.find(BENCH_PROGRAM_DIR), std::string::npos) << libraries.out;
}

TEST_P(InstalledPrograms, PageRendersAndNamesWhatHelpNames) {
    const ProgramUnderTest& program = GetParam();
    const ToolResult help = run_tool({program.path, "--help"}, {{"DISPLAY", std::nullopt}});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const ToolResult page = rendered_page(program);
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err, "") << "the page does not render cleanly";

    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"}) {
        EXPECT_NE(page.out.find(std::string("\n") + section + "\n"), std::string::npos) << section << "\n" << page.out;
    }
    EXPECT_NE(page.out.find("\nNAME\n       " + std::string(program.entry->program) + " - "), std::string::npos)
        << page.out;
    // Read from the kernel table when the page was made: the caption and the count the
    // program checks every pass against.
    EXPECT_NE(page.out.find(program.caption), std::string::npos) << page.out;
    std::string ungrouped = page.out;  // 996,316,099 as written
    ungrouped.erase(std::remove(ungrouped.begin(), ungrouped.end(), ','), ungrouped.end());
    const std::string count = std::to_string(program.entry->pass_iterations) + " iterations";
    EXPECT_NE(ungrouped.find(count), std::string::npos) << count << "\n" << page.out;

    const std::vector<std::string> options = help_options(help.out);
    const std::vector<std::string> codes = help_exit_codes(help.out);
    // Both blocks, so that a page without the stability options cannot pass.
    for (const char* option : {"--runs", "--json", "--help", "--duration", "--per-core", "--inject-fault"})
        EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option << "\n" << help.out;
    ASSERT_FALSE(codes.empty()) << help.out;
    EXPECT_EQ(page_options(page.out), options) << page.out;
    EXPECT_EQ(page_exit_codes(page.out), codes) << page.out;
}

// What the installed bash completion offers for the words typed so far, the last being the one
// completed; the completion is looked up as bash looks it up, by the program's name.
std::vector<std::string> completions(const ProgramUnderTest& program, const std::vector<std::string>& typed) {
    const std::string script = kPrefix + "/share/bash-completion/completions/" + program.entry->program;
    std::vector<std::string> command = {
        "bash", "--norc", "--noprofile", "-c",
        "source \"$0\" || exit 1; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1));"
        " f=$(complete -p \"$1\") || exit 1; f=${f#*-F }; f=${f%% *};"
        " \"$f\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\";"
        " printf '%s\\n' \"${COMPREPLY[@]}\"",
        script, program.entry->program};
    command.insert(command.end(), typed.begin(), typed.end());
    const ToolResult run = run_tool(command);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::set<std::string> offered;
    for (const std::string& line : split_lines(run.out)) {
        if (!line.empty()) offered.insert(line);
    }
    return {offered.begin(), offered.end()};
}

// The completion offers every option that --help names, in every block, after "--"; the choices
// after --load; nothing to complete after a number; and the install's list of files names it.
TEST_P(InstalledPrograms, CompletionOffersWhatHelpNames) {
    const ProgramUnderTest& program = GetParam();
    if (find_on_path("bash").empty()) GTEST_SKIP() << "bash missing";
    const ToolResult help = run_tool({program.path, "--help"}, {{"DISPLAY", std::nullopt}});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const std::vector<std::string> options = help_options(help.out);
    ASSERT_NE(std::find(options.begin(), options.end(), "--inject-fault"), options.end()) << help.out;
    EXPECT_EQ(completions(program, {"--"}), options);
    EXPECT_EQ(completions(program, {""}), options);
    EXPECT_EQ(completions(program, {"--runs", "3", "--st"}), std::vector<std::string>{"--stop-on-error"});
    EXPECT_EQ(completions(program, {"--duration", "5s", "--load", ""}), (std::vector<std::string>{"bursty", "light", "steady"}));
    EXPECT_EQ(completions(program, {"--workers", ""}), std::vector<std::string>{});

    const std::string installed = file_text(kDocDir + "/installed-files");
    EXPECT_NE(installed.find(kPrefix + "/share/bash-completion/completions/" + program.entry->program + "\n"),
              std::string::npos) << installed;
}

// The grants are the platform's, the same in every program: bench-fpu's x87 runs would only
// take longer (its installed copy runs in RunFromThePrefixAloneHeadlessAndVerified).
class InstalledGrants : public InstalledPrograms {};

// The two grants the page tells an administrator of: the rtprio limit of the shipped limits.d
// example, or CAP_SYS_NICE on the program file. An unprivileged user holding either runs in the
// real-time class.
TEST_P(InstalledGrants, RealTimeWithEitherGrant) {
    const ProgramUnderTest& program = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the grants and drop to an unprivileged user";
    for (const char* tool : {"setpriv", "prlimit", "setcap"}) {
        if (find_on_path(tool).empty()) GTEST_SKIP() << tool << " missing";
    }
    std::smatch grant;
    const std::string example = file_text(kDocDir + "/examples/" BENCH_PACKAGE_NAME "-rtprio.conf");
    ASSERT_TRUE(std::regex_search(example, grant, std::regex("\n@\\S+\\s+-\\s+rtprio\\s+([0-9]+)\n"))) << example;
    const std::string rtprio = "--rtprio=" + std::string(grant[1]) + ":" + std::string(grant[1]);
    const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

    char dir[] = "/tmp/bench-installed-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string copy = std::string(dir) + "/" + program.entry->program;
    ASSERT_EQ(run_tool({"cp", program.path, copy}).exit_code, 0);
    ASSERT_EQ(run_tool({"chmod", "755", dir, copy}).exit_code, 0);
    for (const bool by_capability : {false, true}) {
        SCOPED_TRACE(by_capability ? "CAP_SYS_NICE on the file" : "the example's rtprio limit");
        std::vector<std::string> command;
        if (by_capability) {
            const ToolResult set = run_tool({"setcap", "cap_sys_nice+ep", copy});
            ASSERT_EQ(set.exit_code, 0) << set.err;
        } else {
            // Raising a hard limit needs CAP_SYS_RESOURCE, which a container's root may lack.
            if (run_tool({"prlimit", rtprio, "true"}).exit_code != 0) {
                std::cout << "skipped: root may not raise RLIMIT_RTPRIO here\n";
                continue;
            }
            command = {"prlimit", rtprio};
        }
        command.insert(command.end(), as_nobody.begin(), as_nobody.end());
        command.push_back(copy);
        const ToolResult run = run_tool(command, {{"DISPLAY", std::nullopt}}, std::chrono::minutes(5));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(", real-time granted,"), std::string::npos) << run.err;
    }
    run_tool({"rm", "-rf", dir});
}

// The grant lends nothing to code the user chooses. An unprivileged user runs the installed
// bench-sse2 holding CAP_SYS_NICE and hands it a library through SDL_DYNAMIC_API with a display
// named (no server is needed: SDL loads the library at its first call) that tries to put
// another user's process in the real-time class. Given on the file (setcap), the process runs
// with AT_SECURE and the variable is gone before SDL reads it; given as an ambient capability,
// which sets no AT_SECURE, SDL loads the library, after the program gave the capability up. In
// both the run itself is real-time.
TEST(InstalledTree, CapabilityGrantLendsNothingToLoadedCode) {
    const ProgramUnderTest sse2 = program_under_test(kSse2Kernel);
    SKIP_UNLESS_PROCESSOR_RUNS(*sse2.entry);
    if (geteuid() != 0) GTEST_SKIP() << "needs root to grant the capability and drop to an unprivileged user";
    for (const char* tool : {"setpriv", "setcap", "sleep"}) {
        if (find_on_path(tool).empty()) GTEST_SKIP() << tool << " missing";
    }
    const UnprivilegedCopy program(kPrefix + "/bin/" + kSse2Kernel.program);
    const UnprivilegedCopy probe(BENCH_CAPABILITY_PROBE);
    ASSERT_FALSE(program.path.empty() || probe.path.empty());
    const ToolResult set = run_tool({"setcap", "cap_sys_nice+ep", program.path});
    if (set.exit_code != 0) GTEST_SKIP() << "setcap is not allowed here: " << set.err;

    const struct {
        const char* grant;
        std::vector<std::string> setpriv;  // beside the change of user
        bool loaded;
    } cases[] = {
        {"on the file", {}, false},
        {"ambient", {"--inh-caps=+sys_nice", "--ambient-caps=+sys_nice"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grant);
        std::vector<std::string> command = c.setpriv;
        command.push_back(program.path);
        command = UnprivilegedCopy::as_nobody(command);
        // Without the file's capability for the ambient grant, which it would otherwise add to.
        if (c.loaded) {
            ASSERT_EQ(run_tool({"setcap", "-r", program.path}).exit_code, 0);
        }
        ChildProcess victim({"sleep", "60"});
        ASSERT_TRUE(victim.started());
        const ToolResult run = run_tool(command,
                                        {{"DISPLAY", ":97"},
                                         {"SDL_DYNAMIC_API", probe.path},
                                         {"BENCH_PROBE_VICTIM", std::to_string(victim.pid())}},
                                        std::chrono::minutes(5));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.err.find(", real-time granted,"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("probe: loaded") != std::string::npos, c.loaded) << run.err;
        EXPECT_EQ(run.err.find("probe: loaded; real-time class for " + std::to_string(victim.pid()) + ": set"),
                  std::string::npos) << run.err;
        EXPECT_EQ(sched_getscheduler(victim.pid()), SCHED_OTHER);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, InstalledPrograms, ::testing::ValuesIn(programs_installed_in(kPrefix + "/bin")),
                         [](const auto& info) { return program_test_name(info.param); });
INSTANTIATE_TEST_SUITE_P(VectorPrograms, InstalledGrants,
                         ::testing::ValuesIn(programs_installed_in(kPrefix + "/bin", vector_programs_under_test())),
                         [](const auto& info) { return program_test_name(info.param); });

// bench-stability as installed: its page renders and names what its --help names, its
// completion offers the same options (the mix's own among them, the standard run's --runs not),
// and it runs from the prefix alone.
TEST(InstalledStabilityProgram, PageCompletionAndHelpAgree) {
    KernelEntry named = kFpuKernel;
    named.program = "bench-stability";
    const ProgramUnderTest program{&named, "bench_stability", kPrefix + "/bin/bench-stability", ""};
    const ToolResult help = run_tool({program.path, "--help"}, {{"DISPLAY", std::nullopt}});
    ASSERT_EQ(help.exit_code, 0) << help.err;
    const ToolResult page = rendered_page(program);
    ASSERT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.err, "") << "the page does not render cleanly";
    EXPECT_NE(page.out.find("\nNAME\n       bench-stability - "), std::string::npos) << page.out;

    const std::vector<std::string> options = help_options(help.out);
    for (const char* option : {"--kernels", "--kernel-time", "--inject-kernel", "--per-core", "--json"})
        EXPECT_NE(std::find(options.begin(), options.end(), option), options.end()) << option << "\n" << help.out;
    EXPECT_EQ(std::find(options.begin(), options.end(), "--runs"), options.end()) << help.out;
    EXPECT_EQ(page_options(page.out), options) << page.out;
    EXPECT_EQ(page_exit_codes(page.out), help_exit_codes(help.out)) << page.out;
    if (!find_on_path("bash").empty()) {
        EXPECT_EQ(completions(program, {"--"}), options);
        EXPECT_EQ(completions(program, {"--duration", "5s", "--inject-kernel", ""}),
                  (std::vector<std::string>{"avx2", "avx512", "fpu", "sse2"}));
    }

    const ToolResult run = run_tool({program.path, "--duration", "1s", "--kernels", "sse2"}, {{"DISPLAY", std::nullopt}},
                                    std::chrono::minutes(1));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("verdict: no miscount\n"), std::string::npos) << run.err;
}

// The documentation is in the package's own folder; the example grant stays an example.
TEST(InstalledTree, DocumentationAndNoPolicy) {
    EXPECT_EQ(file_text(kDocDir + "/README.md"), file_text(BENCH_SOURCE_DIR "/README.md"));
    // Every page the README links to, so that its links resolve where it is installed.
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(BENCH_SOURCE_DIR "/docs")) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(file_text(kDocDir + "/docs/" + name), file_text(entry.path().string())) << name;
        ++pages;
    }
    EXPECT_GT(pages, 0);
    for (const char* file : {"copyright", "changelog.gz", "examples/" BENCH_PACKAGE_NAME "-rtprio.conf"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(kDocDir + "/" + file)) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(kPrefix + "/etc"));
}

// The tool over the records runs from the prefix with the package it installed beside it (run
// from another folder, so nothing of the source tree is found by accident), and its page renders.
TEST(InstalledTree, CompareToolRunsFromThePrefix) {
    const std::string records = BENCH_SOURCE_DIR "/tests/compare/records/";
    const ToolResult compared = run_tool({"sh", "-c", "cd / && \"$0\" \"$1\" \"$2\"", kPrefix + "/bin/bench-compare",
                                          records + "sse2-a.json", records + "sse2-b.json"});
    ASSERT_EQ(compared.exit_code, 0) << compared.err;
    EXPECT_NE(compared.out.find("bench-sse2"), std::string::npos) << compared.out;
    const ToolResult page = run_tool({"man", "--warnings", "-l", kPrefix + "/share/man/man1/bench-compare.1.gz"},
                                     {{"LC_ALL", "C"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    EXPECT_NE(page.out.find("bench-compare"), std::string::npos) << page.out;
}

}  // namespace
