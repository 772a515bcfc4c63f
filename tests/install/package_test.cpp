// The Debian package that `cpack -G DEB` makes of this build (the test fixture makes it),
// checked without installing it: its control data and contents, its dependencies as apt
// resolves them, a program run from the unpacked package, and lintian.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/install/installed_programs.h"

namespace {

// The one package in the fixture's output folder.
std::string package_file() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(BENCH_PACKAGE_DIR)) {
        if (entry.path().extension() == ".deb") found.push_back(entry.path());
    }
    return found.size() == 1 ? found.front() : std::string();
}

class Package : public ::testing::Test {
protected:
    void SetUp() override {
        deb_ = package_file();
        ASSERT_FALSE(deb_.empty()) << "no single .deb in " BENCH_PACKAGE_DIR;
    }
    std::string field(const char* name) const {
        const ToolResult value = run_tool({"dpkg-deb", "--field", deb_, name});
        EXPECT_EQ(value.exit_code, 0) << value.err;
        return value.out.substr(0, value.out.find_last_not_of('\n') + 1);
    }
    std::string deb_;
};

// The names in a Depends field, without versions or alternatives' bars.
std::set<std::string> package_names(const std::string& depends) {
    std::set<std::string> names;
    const std::regex name("(^|[,|]) *([a-z0-9][a-z0-9.+-]*)");
    for (auto it = std::sregex_iterator(depends.begin(), depends.end(), name); it != std::sregex_iterator(); ++it) {
        names.insert((*it)[2]);
    }
    return names;
}

TEST_F(Package, ControlNamesTheProjectAndOnlyRuntimeLibraries) {
    const ToolResult info = run_tool({"dpkg-deb", "--info", deb_});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_EQ(field("Package"), BENCH_PACKAGE_NAME);
    EXPECT_EQ(field("Version"), BENCH_VERSION_TEXT);
    EXPECT_NE(field("Description").find("\n"), std::string::npos) << "a summary and a long description";

    // What the programs load: SDL2, Xlib (which the window backend calls itself), libcap (to
    // give up CAP_SYS_NICE), the C and C++ runtimes, and the interpreter and the statistics libraries of the tools over the
    // records; nothing of the build (no -dev package, no header library).
    const std::set<std::string> runtime = {"libc6",   "libgcc-s1",     "libstdc++6",   "libsdl2-2.0-0",
                                           "libx11-6", "libcap2", "python3", "python3-numpy", "python3-scipy"};
    const std::string depends = field("Depends");
    const std::set<std::string> names = package_names(depends);
    for (const std::string& name : names) EXPECT_EQ(runtime.count(name), 1u) << name << " in " << depends;
    EXPECT_EQ(names.count("libsdl2-2.0-0"), 1u) << depends;
    EXPECT_EQ(names.count("libstdc++6"), 1u) << depends;
}

TEST_F(Package, ContentsAreTheInstalledTree) {
    const ToolResult contents = run_tool({"dpkg-deb", "--contents", deb_});
    ASSERT_EQ(contents.exit_code, 0) << contents.err;
    std::set<std::string> paths;
    for (const std::string& line : split_lines(contents.out)) {
        const std::size_t at = line.find(" ./");
        if (at != std::string::npos) paths.insert(line.substr(at + 1));
    }
    const std::string doc = "./usr/share/doc/" BENCH_PACKAGE_NAME "/";
    std::vector<std::string> expected = {doc + "README.md", doc + "copyright", doc + "changelog.gz",
                                         doc + "examples/" BENCH_PACKAGE_NAME "-rtprio.conf",
                                         doc + "docs/record.md", doc + "docs/record.schema.json"};
    for (const ProgramUnderTest& program : programs_under_test()) {
        expected.push_back(std::string("./usr/bin/") + program.entry->program);
        expected.push_back(std::string("./usr/share/man/man1/") + program.entry->program + ".1.gz");
        expected.push_back(std::string("./usr/share/bash-completion/completions/") + program.entry->program);
    }
    for (const char* path : {"./usr/bin/bench-stability", "./usr/share/man/man1/bench-stability.1.gz",
                             "./usr/share/bash-completion/completions/bench-stability"})
        expected.emplace_back(path);
    for (const std::string& path : expected) EXPECT_EQ(paths.count(path), 1u) << path << "\n" << contents.out;
    // The real-time grant is the administrator's to make: the package installs no policy.
    for (const std::string& path : paths) EXPECT_NE(path.rfind("./etc/", 0), 0u) << path;
}

// apt finds every dependency in the distribution (or installed already), without installing
// anything or taking the package database's lock.
TEST_F(Package, AptResolvesItsDependencies) {
    if (find_on_path("apt-get").empty()) GTEST_SKIP() << "apt-get missing";
    const ToolResult plan = run_tool({"apt-get", "install", "--simulate", "-o", "Debug::NoLocking=1",
                                      std::filesystem::absolute(deb_).string()},
                                     {}, std::chrono::minutes(2));
    EXPECT_EQ(plan.exit_code, 0) << plan.out << plan.err;
    EXPECT_NE(plan.out.find("Inst " BENCH_PACKAGE_NAME " "), std::string::npos) << plan.out;
}

TEST_F(Package, UnpackedBenchSse2RunsHeadlessAndVerified) {
    char dir[] = "/tmp/bench-unpacked-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const ToolResult unpack = run_tool({"dpkg", "-x", deb_, dir});
    ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
    const ProgramUnderTest sse2 = program_under_test(kSse2Kernel);
    expect_headless_run_verified(std::string(dir) + "/usr/bin/" + kSse2Kernel.program, sse2);
    run_tool({"rm", "-rf", dir});
}

// Installed into a root of its own (its own package database, so the machine's is untouched),
// bench-compare run once with bytecode writing allowed, then removed: nothing of it is left.
TEST_F(Package, RemovalAfterACompareLeavesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "dpkg --root needs root to install a package";
    char dir[] = "/tmp/bench-root-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    std::filesystem::create_directories(root + "/var/lib/dpkg/updates");
    std::filesystem::create_directories(root + "/var/lib/dpkg/info");
    { std::ofstream status(root + "/var/lib/dpkg/status"); }
    // Its dependencies are the machine's, not in the new database.
    const ToolResult install = run_tool({"dpkg", "--root=" + root, "--force-depends", "-i", deb_}, {}, std::chrono::minutes(2));
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    const std::string records = BENCH_SOURCE_DIR "/tests/compare/records/";
    const ToolResult compared = run_tool({root + "/usr/bin/bench-compare", records + "sse2-a.json", records + "sse2-b.json"},
                                         {{"PYTHONDONTWRITEBYTECODE", std::nullopt}});
    EXPECT_EQ(compared.exit_code, 0) << compared.err;
    const ToolResult remove = run_tool({"dpkg", "--root=" + root, "-r", BENCH_PACKAGE_NAME}, {}, std::chrono::minutes(2));
    EXPECT_EQ(remove.exit_code, 0) << remove.out << remove.err;
    EXPECT_EQ(remove.err.find("not empty"), std::string::npos) << remove.err;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string path = entry.path().string().substr(root.size());
        if (path.rfind("/var/", 0) != 0 && path != "/var") left.push_back(path);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    std::filesystem::remove_all(root);
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    if (find_on_path("lintian").empty()) GTEST_SKIP() << "lintian missing (scripts/setup --test-tools)";
    const ToolResult lint = run_tool({"lintian", "--fail-on", "error,warning", deb_}, {}, std::chrono::minutes(3));
    EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
}

}  // namespace
