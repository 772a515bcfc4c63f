// Reading the processor's model name: from a given file, and without throwing when every
// allocation fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>

#include "platform/processor_info.h"
#include "tests/support/failing_allocation.h"

namespace {

// Writes short cpuinfo texts to temporary files and checks the name that read_processor_model puts
// into a caller's buffer. The tables of cases go through model_from, which turns that buffer into
// a string to compare. Another test reads the real /proc/cpuinfo while allocation is made to fail,
// so the order of its steps matters. On aarch64 a further table reuses the same helpers for texts
// that name a core only by numbers.
class CpuinfoFile {
public:
    explicit CpuinfoFile(const std::string& text) {
        char pattern[] = "/tmp/bench-cpuinfo-XXXXXX";
        // mkstemp creates the file and writes its unique name into pattern, which must therefore
        // be a writable array. The descriptor is closed because the text is written by name.
        const int fd = mkstemp(pattern);
        if (fd >= 0) close(fd);
        path_ = pattern;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the file.
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~CpuinfoFile() { unlink(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// size may be smaller than the buffer, to test cutting, but not above its 128 bytes. Building the
// string relies on the reader ending the text with a zero.
std::string model_from(const char* path, std::size_t size = 128) {
    char out[128];
    read_processor_model(path, out, size);
    return out;
}

struct CpuinfoCase {
    const char* name;
    std::string text;
    const char* model;
};

TEST(ProcessorModel, ReadFromACpuinfoFile) {
    // These 9010 bytes leave 818 past a multiple of 4096. The row below adds 3273 letters and a
    // newline, so "model name" starts at 12284, four bytes before 12288, and is split there.
    const std::string long_flags = "flags\t\t: " + std::string(9000, 'x') + "\n";
    const CpuinfoCase cases[] = {
        {"first model name", "processor\t: 0\nvendor_id\t: V\nmodel name\t: Test CPU @ 3.00GHz\n"
                             "processor\t: 1\nmodel name\t: Other CPU\n", "Test CPU @ 3.00GHz"},
        // Lines longer than the read chunk before it; the name itself crosses a chunk's end.
        {"after long lines", long_flags + std::string(4096 - (long_flags.size() % 4096) - 5, 'y') + "\n" +
                             "model name\t: Far CPU\n", "Far CPU"},
        {"no newline at the end", "model name : Last CPU", "Last CPU"},
        {"no model name", "processor\t: 0\nvendor_id\t: V\n", "unknown processor"},
        {"empty model name", "model name\t: \nmodel name\t: Second\n", "Second"},
        {"key not at the start", "the model name : X\n", "unknown processor"},
        {"empty file", "", "unknown processor"},
    };
    for (const CpuinfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CpuinfoFile file(c.text);
        EXPECT_EQ(model_from(file.path()), c.model);
    }
    EXPECT_EQ(model_from("/nonexistent/cpuinfo"), "unknown processor");
    const CpuinfoFile file("model name\t: A rather long model name\n");
    // Seven bytes hold six characters and the terminating zero.
    EXPECT_EQ(model_from(file.path(), 7), "A rath");
}

// With memory nearly exhausted the summary still names the processor rather than ending the
// program in std::terminate.
TEST(ProcessorModel, NeedsNoAllocation) {
    // Taken first, since building this string may allocate.
    const std::string expected = model_from("/proc/cpuinfo");
    set_allocations_fail(true);
    bool threw = false;
    std::string got_direct;
    const char* got = nullptr;
    try {
        char out[128];
        read_processor_model("/proc/cpuinfo", out, sizeof out);
        got = processor_model();
        // Allocation has to work again before the next line, where copying the name may need
        // memory.
        set_allocations_fail(false);
        got_direct = out;
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    // Repeated for the path through the catch, which skips the call above; the checks below may
    // allocate.
    set_allocations_fail(false);
    EXPECT_FALSE(threw);
    EXPECT_EQ(got_direct, expected);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), expected);
}

}  // namespace

#if defined(__aarch64__)
namespace {

// aarch64's cpuinfo has no model name: the first processor's implementer and part name it.
TEST(ProcessorModel, ArmCoresByImplementerAndPart) {
    // The second core has another part number, so a reader that went on to the last processor
    // would give a different name.
    const std::string two_cores = "processor\t: 0\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\nCPU architecture: 8\n"
                                  "CPU variant\t: 0x3\nCPU part\t: 0xd0c\nCPU revision\t: 1\n\n"
                                  "processor\t: 1\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n";
    const CpuinfoCase cases[] = {
        {"first core of two", two_cores, "Arm Neoverse-N1"},
        {"another maker", "CPU implementer\t: 0xc0\nCPU part\t: 0xac3\n", "Ampere-1"},
        {"a core not in the table", "CPU implementer\t: 0x41\nCPU part\t: 0xd99\n",
         "unknown (implementer 0x41, part 0xd99)"},
        {"a maker not in the table", "CPU implementer\t: 0x6d\nCPU part\t: 0x0d8\n",
         "unknown (implementer 0x6d, part 0x0d8)"},
        {"a model name wins", "model name\t: Named CPU\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n", "Named CPU"},
        {"part missing", "CPU implementer\t: 0x41\n", "unknown processor"},
    };
    for (const CpuinfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CpuinfoFile file(c.text);
        EXPECT_EQ(model_from(file.path()), c.model);
    }
    const CpuinfoFile file("CPU implementer\t: 0x41\nCPU part\t: 0xd0c\n");
    // The composed name is cut like one read from the file: eight bytes leave room for seven
    // characters.
    EXPECT_EQ(model_from(file.path(), 8), "Arm Neo");
}

}  // namespace
#endif
