// Writes one program's manual page source: the template every program shares, with the
// program's entry of the kernel table and the run's limits filled in, so that the page states
// the figures the program itself checks against.
//
// Usage: man_page TEMPLATE OUTPUT PROGRAM [NAME=VALUE...]
// Each @NAME@ of the template is replaced and @@ stands for @; a name without a value is an
// error, not an empty text.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "core/kernel_table.h"
#include "run/session/instruction_set.h"
#include "run/session/options.h"
#include "run/texts/report_text.h"
#include "run/drive/run_shape.h"

namespace {

// 996316099 -> "996,316,099", as the README writes the counts.
std::string grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string upper(std::string text) {
    for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
}

const KernelEntry* entry_of(const std::string& program) {
    for (const KernelEntry& entry : kKernelTable) {
        if (program == entry.program) return &entry;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: man_page TEMPLATE OUTPUT PROGRAM [NAME=VALUE...]\n", stderr);
        return 2;
    }
    const KernelEntry* entry = entry_of(argv[3]);
    if (entry == nullptr) {
        std::fprintf(stderr, "man_page: %s is in no entry of the kernel table\n", argv[3]);
        return 1;
    }
    std::map<std::string, std::string> values = {
        {"PROGRAM", entry->program},
        {"PROGRAM_UPPER", upper(entry->program)},
        {"CAPTION", caption_text(entry->caption_word)},
        {"INSTRUCTION_SET", instruction_set_name(entry->needs)},
        {"PASS_ITERATIONS", grouped(entry->pass_iterations)},
        {"RUN_ITERATIONS", grouped(std::uint64_t{kPassCount} * entry->pass_iterations)},
        {"MAX_RUNS", std::to_string(kMaxRuns)},
        {"MAX_WORKERS", std::to_string(kMaxWorkers)},
        {"", "@"},
    };
    for (int i = 4; i < argc; ++i) {
        const std::string pair = argv[i];
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos) {
            std::fprintf(stderr, "man_page: %s is not NAME=VALUE\n", argv[i]);
            return 2;
        }
        values[pair.substr(0, equals)] = pair.substr(equals + 1);
    }

    std::ifstream in(argv[1]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in) {
        std::fprintf(stderr, "man_page: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string page;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('@', at);
        const std::size_t close = open == std::string::npos ? open : text.find('@', open + 1);
        if (close == std::string::npos) {
            page.append(text, at, std::string::npos);
            break;
        }
        const std::string name = text.substr(open + 1, close - open - 1);
        const auto value = values.find(name);
        if (value == values.end()) {
            std::fprintf(stderr, "man_page: %s names @%s@, which has no value\n", argv[1], name.c_str());
            return 1;
        }
        page.append(text, at, open - at).append(value->second);
        at = close + 1;
    }

    std::ofstream out(argv[2]);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "man_page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
