#pragma once

#include <string>

// The processor's model name as the system reports it, or "unknown processor".
std::string processor_model();
