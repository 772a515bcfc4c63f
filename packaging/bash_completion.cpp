// Writes the bash completion of the programs, made from the options table that their parser and
// --help are made from: every option after a word that starts with '-', the choices of a
// value with choices, file names for a FILE, nothing for a number or a time.
//
// Usage: bash_completion OUTPUT PROGRAM... [--mix PROGRAM]
#include <cstdio>
#include <fstream>
#include <vector>
#include <sstream>
#include <string>
#include <string_view>

#include "run/session/option_table.h"

namespace {

// One completion function over one options table, for `programs` (" bench-fpu bench-sse2").
std::string completion(const char* function, const std::vector<const OptionSpec*>& table, const std::string& programs) {
    const auto add = [](std::string& list, const char* separator, std::string_view word) {
        if (!list.empty()) list.append(separator);
        list.append(word);
    };
    std::string names, files, choices, numbers;
    for (const OptionSpec* entry : table) {
        const OptionSpec& option = *entry;
        add(names, " ", option.name);
        if (option.kind == ValueKind::File) {
            add(files, "|", option.name);
        } else if (option.kind == ValueKind::Choice) {
            std::string words;
            for (const std::string_view choice : option.choices) add(words, " ", choice);
            choices.append("        ").append(option.name).append(") COMPREPLY=($(compgen -W \"").append(words);
            choices.append("\" -- \"$cur\")); return ;;\n");
        } else if (option.kind != ValueKind::None && option.words != ValueWords::Optional) {
            add(numbers, "|", option.name);
        }
    }
    std::ostringstream out;
    out << function << "() {\n"
        << "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        << "    COMPREPLY=()\n"
        << "    case $prev in\n"
        << "        " << files << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
        << choices
        << "        " << numbers << ") return ;;\n"
        << "    esac\n"
        << "    if [[ -z $cur || $cur == -* ]]; then\n"
        << "        COMPREPLY=($(compgen -W \"" << names << "\" -- \"$cur\"))\n"
        << "    fi\n"
        << "}\n"
        << "complete -F " << function << programs << "\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bash_completion OUTPUT PROGRAM... [--mix PROGRAM]\n", stderr);
        return 2;
    }
    // The programs of one kernel share the table; bench-stability's adds its own options.
    std::string programs, mix;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--mix" && i + 1 < argc) {
            mix += std::string(" ") + argv[++i];
        } else {
            programs += std::string(" ") + argv[i];
        }
    }

    std::ofstream out(argv[1]);
    // As --help lists them: each program's blocks.
    const auto options = [](bool of_mix) {
        std::vector<const OptionSpec*> table = block_options(true, of_mix);
        for (const OptionSpec* option : block_options(false, of_mix)) table.push_back(option);
        return table;
    };
    out << "# bash completion for" << programs << mix << "\n" << completion("_mandelbrot_bench", options(false), programs);
    if (!mix.empty()) out << completion("_mandelbrot_bench_stability", options(true), mix);
    out.close();
    if (!out) {
        std::fprintf(stderr, "bash_completion: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
