// Writes the bash completion of the programs, made from the options table that their parser and
// --help are made from: every option after a word that starts with '-', the choices of a
// value with choices, file names for a FILE, nothing for a number or a time.
//
// Usage: bash_completion OUTPUT PROGRAM...
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "run/session/option_table.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: bash_completion OUTPUT PROGRAM...\n", stderr);
        return 2;
    }
    const auto add = [](std::string& list, const char* separator, std::string_view word) {
        if (!list.empty()) list.append(separator);
        list.append(word);
    };
    std::string names, files, choices, numbers;
    for (const OptionSpec& option : option_table()) {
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
    std::string programs;
    for (int i = 2; i < argc; ++i) programs += std::string(" ") + argv[i];

    std::ofstream out(argv[1]);
    out << "# bash completion for" << programs << "\n"
        << "_mandelbrot_bench() {\n"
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
        << "complete -F _mandelbrot_bench" << programs << "\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "bash_completion: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
