/*
 * Shortens a list of processors by folding runs of consecutive numbers.
 */
#include "run/texts/processor_list.h"

std::string processor_list(const std::vector<int>& ids, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t last = i;
        while (last + 1 < ids.size() && ids[last + 1] == ids[last] + 1) ++last;
        // For 4,5 last is i + 1, below i + 2, so 4 stands alone and 5 starts the next round.
        if (last < i + 2) last = i;
        if (!text.empty()) text.append(separator);
        text.append(std::to_string(ids[i]));
        if (last > i) text.append("-").append(std::to_string(ids[last]));
        i = last + 1;
    }
    return text;
}
