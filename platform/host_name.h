#pragma once

#include <string>

// The node's name as uname(2) gives it (what Slurm and monitors call the host), with every byte
// outside printable ASCII, and the quote and backslash, written as '?': it goes into JSON and
// metrics labels unescaped. Empty where the system gives none.
std::string host_name();
