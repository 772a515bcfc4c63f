/*
 * Turns the results of a run into one StabilityVerdict: a finding, the processor lists behind it
 * and a sentence for a person. stability_verdict first has counts_verdict judge the miscounts,
 * pass mismatches and untested processors, then puts stopped turns and hung processors in front of
 * that text and may replace the finding. Clauses are joined with "; ", and later steps branch on
 * the finding set by earlier ones, so their order matters. No state is kept between calls.
 */
#include "run/texts/stability_verdict.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

// Keeps the caller's order and any duplicates; an empty list gives an empty string.
std::string processor_numbers(const std::vector<int>& ids) {
    std::string text;
    for (const int id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
    return text;
}

namespace {

// An empty list would read "processors " with no number, so callers pass at least one id.
std::string processors_text(const std::vector<int>& ids) {
    return (ids.size() == 1 ? "processor " : "processors ") + processor_numbers(ids);
}

}  // namespace

namespace {

// "; processor 3 under avx2 only, processor 5 under fpu only": the processors whose miscounts
// (the genuine ones, or the injected where there are none) all came under one kernel of a mix.
std::string single_kernel_text(const std::vector<RowMiscount>& miscounts, bool injected) {
    // The inner set folds repeated miscounts under one kernel into one entry, and the map lists
    // processors in ascending order whatever order the miscounts came in.
    std::map<int, std::set<std::string>> kernels_of;
    for (const RowMiscount& miscount : miscounts)
        if (miscount.injected == injected && miscount.kernel != nullptr) kernels_of[miscount.processor].insert(miscount.kernel);
    std::string text;
    for (const auto& [processor, kernels] : kernels_of) {
        // A processor that miscounted twice under avx2 and once under fpu holds two names and is
        // left out; with avx2 alone it is named.
        if (kernels.size() != 1) continue;
        text += (text.empty() ? "; " : ", ") + std::string("processor ") + std::to_string(processor) + " under " +
                *kernels.begin() + " only";
    }
    return text;
}

}  // namespace

std::string stopped_text(const StoppedTurn& turn) {
    char when[96];
    // An interval right after a kernel switch comes before a view began: it has a pass but no view.
    if (turn.interval_s && turn.view < 0)
        std::snprintf(when, sizeof when, "pass %llu, at %.3f s", static_cast<unsigned long long>(turn.pass), *turn.interval_s);
    else if (turn.interval_s)
        std::snprintf(when, sizeof when, "view %d, pass %llu, at %.3f s", turn.view, static_cast<unsigned long long>(turn.pass),
                      *turn.interval_s);
    else
        std::snprintf(when, sizeof when, "its turn began at %.3f s; no interval came in it", turn.begin_s);
    // An empty kernel name drops the whole phrase rather than leaving "with kernel" dangling.
    const std::string kernel = turn.kernel.empty() ? "" : " with kernel " + turn.kernel;
    return "the machine stopped while processor " + std::to_string(turn.processor) + " was under test" + kernel + " (" +
           when + ")";
}

namespace {

StabilityVerdict counts_verdict(const std::vector<int>& used, const std::vector<RowMiscount>& miscounts,
                                  std::uint64_t pass_mismatches, const std::vector<int>& untested,
                                  std::size_t kernels_run) {
    std::set<int> genuine, injected;
    // Many bad rows on one processor count once here. A processor with both genuine and injected
    // miscounts lands in both sets.
    for (const RowMiscount& miscount : miscounts) (miscount.injected ? injected : genuine).insert(miscount.processor);
    StabilityVerdict verdict;
    verdict.processors.assign(genuine.begin(), genuine.end());
    verdict.injected.assign(injected.begin(), injected.end());
    verdict.untested = untested;

    const std::set<int> used_set(used.begin(), used.end());
    // std::includes needs sorted ranges, which the sets give. Untested processors in `used` count
    // too: with 0 and 1 used and miscounts on 0 alone, this is false and the finding is
    // SomeProcessors, even if 1 was never tested.
    const bool every = !genuine.empty() && std::includes(genuine.begin(), genuine.end(), used_set.begin(), used_set.end());
    if (genuine.empty()) {
        // Injected rows make their passes miscount too; only a pass beyond those is a finding.
        const bool passes_explained = pass_mismatches == 0 || !injected.empty();
        verdict.finding = passes_explained ? StabilityFinding::NoMiscount : StabilityFinding::PassesOnly;
        verdict.text = passes_explained
                           ? "no miscount"
                           : "pass totals miscounted while every row counted right: a fault not pinned on a core";
    } else if (every && used_set.size() > 1) {
        verdict.finding = StabilityFinding::EveryProcessor;
        verdict.text = "miscounts on every processor used: the build or the kernel is wrong, not a core";
    } else if (every) {
        verdict.finding = StabilityFinding::OnlyProcessor;
        verdict.text = "miscounts on " + processors_text(verdict.processors) +
                       ", the only one used: a fault of that core or of the build (test other processors to tell)";
    } else {
        verdict.finding = StabilityFinding::SomeProcessors;
        verdict.text = "miscounts on " + processors_text(verdict.processors) + " only: a fault of " +
                       (genuine.size() == 1 ? "that core" : "those cores");
    }
    // The finding stays NoMiscount here, since injected rows also explain mismatched passes; only
    // the text changes.
    if (!injected.empty() && genuine.empty()) {
        verdict.text = "miscounts on " + processors_text(verdict.injected) +
                       " only, all injected by --inject-fault: the check found them";
        // With a single kernel "under ... only" would hold for every miscounting processor and say
        // nothing.
        if (kernels_run > 1) verdict.text += single_kernel_text(miscounts, true);
    } else {
        if (kernels_run > 1) verdict.text += single_kernel_text(miscounts, false);
        if (!injected.empty())
            verdict.text += "; and the miscounts injected on " + processors_text(verdict.injected) + " (--inject-fault)";
    }
    if (untested.empty()) return verdict;
    std::vector<int> tested;
    for (const int id : used)
        if (std::find(untested.begin(), untested.end(), id) == untested.end()) tested.push_back(id);
    const std::string not_tested = "not tested: " + processors_text(untested) +
                                   " (offline or not pinned, or the run ended before " +
                                   (untested.size() == 1 ? "its" : "their") + " turn)";
    // A finding or an injected miscount keeps its text and gains the untested list; a plain "no
    // miscount" is replaced below, as it would claim too much.
    if (verdict.finding != StabilityFinding::NoMiscount || !injected.empty()) {
        verdict.text += "; " + not_tested;
    } else {
        // With 0, 1 and 2 used, 2 untested and no miscounts, the text starts "no miscount on
        // processors 0, 1; not tested: processor 2".
        verdict.finding = StabilityFinding::NotTested;
        verdict.text = (tested.empty() ? "no processor tested" : "no miscount on " + processors_text(tested)) + "; " + not_tested;
    }
    return verdict;
}

}  // namespace

StabilityVerdict stability_verdict(const std::vector<int>& used, const std::vector<RowMiscount>& miscounts,
                                   std::uint64_t pass_mismatches, const std::vector<int>& untested,
                                   std::size_t kernels_run, const std::vector<StoppedTurn>& stopped,
                                   const std::vector<int>& hung) {
    StabilityVerdict verdict = counts_verdict(used, miscounts, pass_mismatches, untested, kernels_run);
    if (stopped.empty() && hung.empty()) return verdict;
    if (!hung.empty()) {
        verdict.hung = hung;
        // Genuine miscounts keep their finding, with the hang told in the text; any other finding,
        // PassesOnly and NotTested included, gives way to Hung.
        if (verdict.processors.empty()) verdict.finding = StabilityFinding::Hung;
    }
    std::string text;
    for (const StoppedTurn& turn : stopped) text += stopped_text(turn) + "; ";
    if (!hung.empty())
        text += processors_text(hung) + " stopped making progress during " + (hung.size() == 1 ? "its turn" : "their turns") + "; ";
    // Tests the finding before the next step can turn it into Stopped. A NotTested text stays, as
    // it already names the processors tested.
    if (!stopped.empty() && verdict.finding == StabilityFinding::NoMiscount) verdict.text = "no miscount on the processors tested";
    // The stop fails the run as a miscount does: a finding of no miscount would contradict its exit code.
    if (!stopped.empty() && (verdict.finding == StabilityFinding::NoMiscount || verdict.finding == StabilityFinding::NotTested))
        verdict.finding = StabilityFinding::Stopped;
    verdict.text = text + verdict.text;
    return verdict;
}
