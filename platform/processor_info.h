#pragma once

#include <cstddef>

// The processor's model name as the system reports it, or "unknown processor". Read once into
// a fixed buffer: it allocates nothing and cannot throw, even with memory exhausted.
const char* processor_model() noexcept;

// Writes the first "model name" of the cpuinfo-style file at `path` into `out` (`size` bytes,
// cut to fit, always terminated), or "unknown processor" when the file cannot be read or names
// no model.
void read_processor_model(const char* path, char* out, std::size_t size) noexcept;
