#pragma once

#include <string>
#include <string_view>
#include <vector>

// Processors in the order given, three or more in a row as a range ("0-14"), so that a whole
// machine makes a short line; two in a row stay two entries. `separator` goes between entries:
// ", " in sentences, "," where a monitor's status line must stay short.
std::string processor_list(const std::vector<int>& ids, std::string_view separator);
