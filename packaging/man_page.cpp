// Writes one program's manual page source: the template every program shares, with the
// program's entry of the kernel table and the run's limits filled in, so that the page states
// the figures the program itself checks against, and its synopsis and options made from the
// options table that the program's parser and --help are made from.
//
// Usage: man_page TEMPLATE OUTPUT PROGRAM [NAME=VALUE...]
// Each @NAME@ of the template is replaced and @@ stands for @; a name without a value is an
// error, not an empty text.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/kernel_table.h"
#include "run/session/instruction_set.h"
#include "run/session/option_table.h"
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

// "N" as _N_, "[LIST]" as [_LIST_], "steady|bursty" as *steady*|*bursty*.
std::string value_markup(std::string_view value) {
    std::string text;
    if (value.empty()) return text;
    text.append(" ");
    if (value.find('|') != std::string_view::npos) {
        for (std::size_t at = 0; at <= value.size();) {
            const std::size_t bar = std::min(value.find('|', at), value.size());
            text.append(at == 0 ? "*" : "|*").append(value.substr(at, bar - at)).append("*");
            at = bar + 1;
        }
    } else if (value.front() == '[') {
        text.append("[_").append(value.substr(1, value.size() - 2)).append("_]");
    } else {
        text.append("_").append(value).append("_");
    }
    return text;
}

std::string term_markup(const OptionSpec& option) {
    std::string text("*");
    text.append(option.name).append("*").append(value_markup(option.value_name));
    return text;
}

// One block of the OPTIONS section: each option tagged, its paragraph indented under it.
std::string options_markup(bool standard_block, bool mix) {
    std::string text;
    for (const OptionSpec* option : block_options(standard_block, mix)) {
        if (!text.empty()) text.append("\n\n");
        text.append(term_markup(*option));
        std::string_view rest = option->page_for(mix);
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find('\n'), rest.size());
            text.append("\n\t").append(rest.substr(0, end));
            rest = rest.substr(std::min(end + 1, rest.size()));
        }
    }
    return text;
}

// The ways to call bench-stability: the stability test's starters only, or --help and --version.
std::string mix_synopsis_markup() {
    const OptionSynopsis synopsis = option_synopsis();
    std::string text = "*@PROGRAM@*";
    for (const OptionSpec* option : synopsis.starters)
        text.append(option == synopsis.starters.front() ? " " : " | ").append(term_markup(*option));
    text.append(" [_options_]\n\n*@PROGRAM@*");
    for (const OptionSpec* option : synopsis.checks) text.append(" ").append(term_markup(*option));
    text.append(" [_options_]\n\n*@PROGRAM@* *--help* | *--version*");
    return text;
}

// The ways to call the program, as --help's usage lines give them.
std::string synopsis_markup() {
    const OptionSynopsis synopsis = option_synopsis();
    std::string text = "*@PROGRAM@*";
    for (const OptionSpec* option : synopsis.standard) text.append(" [").append(term_markup(*option)).append("]");
    text.append("\n\n*@PROGRAM@*");
    for (const OptionSpec* option : synopsis.starters)
        text.append(option == synopsis.starters.front() ? " " : " | ").append(term_markup(*option));
    text.append(" [_stability options_]\n\n*@PROGRAM@*");
    for (const OptionSpec* option : synopsis.checks) text.append(" ").append(term_markup(*option));
    text.append(" [_stability options_]\n\n*@PROGRAM@*");
    for (const OptionSpec* option : synopsis.flags)
        text.append(option == synopsis.flags.front() ? " " : " | ").append(term_markup(*option));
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
    // bench-stability holds every kernel: its page is its own template's, with the mix's options.
    const bool mix = std::string_view(argv[3]) == "bench-stability";
    const KernelEntry* entry = mix ? &kFpuKernel : entry_of(argv[3]);
    if (entry == nullptr) {
        std::fprintf(stderr, "man_page: %s is in no entry of the kernel table\n", argv[3]);
        return 1;
    }
    std::map<std::string, std::string> values = {
        {"PROGRAM", argv[3]},
        {"PROGRAM_UPPER", upper(argv[3])},
        {"CAPTION", caption_text(entry->caption_word)},
        {"INSTRUCTION_SET", instruction_set_name(entry->needs)},
        {"PASS_ITERATIONS", grouped(entry->pass_iterations)},
        {"RUN_ITERATIONS", grouped(std::uint64_t{kPassCount} * entry->pass_iterations)},
        {"MAX_RUNS", std::to_string(kMaxRuns)},
        {"MAX_WORKERS", std::to_string(kMaxWorkers)},
        {"STANDARD_WORKERS", std::to_string(kWorkerCount)},
        {"", "@"},
    };
    // What the score is and how short a run may be depend on the program's run design.
    if (entry->design == RunDesign::WorkersPerView) {
        values["TIMED_REGION"] =
            "The score is iterations per millisecond of the whole timed region, shown as millions per\n"
            "second. The timed region holds the 40 frames and everything they need, the creation and\n"
            "joining of 640 fresh worker threads (sixteen for every view) included, and nothing else.";
        values["TOO_SHORT"] = "4 ms";
    } else {
        values["TIMED_REGION"] =
            "The score is iterations per microsecond of the whole timed region, shown as millions per\n"
            "second. The timed region holds the 40 frames and the one set of workers that renders all\n"
            "of them: created, pinned and started once, waiting for each other between views, and\n"
            "joined at the end; nothing else. Scores of earlier versions of this program, which\n"
            "started fresh workers for every view and counted time in 4 ms units, do not compare.";
        values["TOO_SHORT"] = "1 ms";
    }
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
    const std::string template_text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in) {
        std::fprintf(stderr, "man_page: cannot read %s\n", argv[1]);
        return 1;
    }
    // The parts made from the options table hold @NAME@s of their own.
    std::string text = template_text;
    for (const auto& [name, part] : {std::pair{"@SYNOPSIS@", mix ? mix_synopsis_markup() : synopsis_markup()},
                                     {"@OPTIONS@", options_markup(true, mix)},
                                     {"@STABILITY_OPTIONS@", options_markup(false, mix)}}) {
        const std::size_t at = text.find(name);
        if (at == std::string::npos) {
            std::fprintf(stderr, "man_page: %s has no %s\n", argv[1], name);
            return 1;
        }
        text.replace(at, std::string_view(name).size(), part);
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
