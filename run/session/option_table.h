#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/session/options.h"

// Every option the programs take, once: the parser, --help, the manual pages and the shell
// completion are all made from this table, so that none of them can name an option the others
// do not know.

// The runs an option belongs to. An option of the stability test alone needs one of its
// starters; an option of the standard run alone does not go with them.
enum OptionMode : unsigned { kStandardRun = 1, kStabilityRun = 2, kBothRuns = kStandardRun | kStabilityRun };

enum class ValueKind {
    None,        // a flag: no value, not even after '='
    Count,       // a whole decimal number from `least` to `most`
    Time,        // 90s, 10m, 2h; "0" where `least` is 0
    Processors,  // 3,1,4-6: each processor once
    Choice,      // one of `choices`
    Names,       // some of `choices` between commas, each once, in the order given
    File,        // a file name: not empty, and not one that starts with '-'
};

// How many words after the option are its value.
enum class ValueWords {
    One,       // the next word, whatever it is (as getopt_long reads it)
    Optional,  // the next word unless it is an option (a leading '-' not followed by a digit)
    Several,   // as Optional, word after word; a repeated option adds to the values
};

// A value as read, for the option's own function to store.
struct OptionValue {
    std::uint64_t number = 0;       // Count, Time
    std::string text;               // Choice, File
    std::vector<int> processors;    // Processors; empty for an Optional value left out
    std::vector<std::string> names;  // Names
};

// One option. In its refusal and help lines, {most} stands for its largest value.
struct OptionSpec {
    std::string_view name;        // "--runs"
    std::string_view value_name = {};  // "N", "[LIST]", "steady|bursty"; empty for a flag
    ValueKind kind = ValueKind::None;
    ValueWords words = ValueWords::One;
    unsigned modes = kStandardRun;
    bool starts_mode = false;  // --duration and --per-core: their presence makes the run a stability run
    std::uint64_t least = 0;
    std::uint64_t most = 0;
    bool most_is_worker_limit = false;  // --workers: the bound is the machine's, given to the parser
    std::vector<std::string_view> choices = {};
    // What a refused value "is": "not a whole number from 1 to {most}".
    std::string_view refusal = {};
    // The option needs another, given (and, with needs_values, given one of them last).
    std::string_view needs = {};
    std::vector<std::string_view> needs_values = {};
    // The option does not go with another; the reason is added in brackets.
    std::string_view excludes = {};
    std::string_view excludes_reason = {};
    std::vector<std::string_view> help = {};  // --help's lines for it, as wrapped there
    std::string_view page = {};               // its manual page paragraph (scdoc, the page's @NAME@s)
    // bench-stability's, where the standard run's words would speak of a score it has not.
    std::vector<std::string_view> mix_help = {};
    std::string_view mix_page = {};
    void (*store)(BenchOptions&, const OptionValue&) = nullptr;

    const std::vector<std::string_view>& help_for(bool mix) const { return mix && !mix_help.empty() ? mix_help : help; }
    std::string_view page_for(bool mix) const { return mix && !mix_page.empty() ? mix_page : page; }

    // The largest value on a machine whose bound for --workers is `worker_limit`.
    std::uint64_t most_for(int worker_limit) const {
        return most_is_worker_limit ? static_cast<std::uint64_t>(worker_limit) : most;
    }
};

// The options of the programs of one kernel; `mix`: bench-stability's, which adds its own.
std::span<const OptionSpec> option_table(bool mix = false);

// The table's option by name; nullptr for none.
const OptionSpec* find_option(std::string_view name, bool mix = false);

// `text` with every {most} replaced by `most`.
std::string with_most(std::string_view text, std::uint64_t most);

// The options of one block of --help and of the page: those whose modes include kStandardRun,
// else those of the stability run alone; `mix`: bench-stability's, without the standard run's
// options that take a value.
std::vector<const OptionSpec*> block_options(bool standard_block, bool mix = false);

// "--duration or --per-core": the options that make a run a stability run.
std::string stability_starters_text();

// The ways to call a program, as the usage lines and the page's synopsis give them: the
// standard run's options, the flags that stand alone, the options that start a stability run,
// and the flags that start one of their own (--health-check).
struct OptionSynopsis {
    std::vector<const OptionSpec*> standard, flags, starters, checks;
};
OptionSynopsis option_synopsis();
