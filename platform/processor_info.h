#pragma once

#include <cstddef>

// The processor's model name as the system reports it, or "unknown processor". Read once into
// a fixed buffer: it allocates nothing and cannot throw, even with memory exhausted.
const char* processor_model() noexcept;

// Writes the first "model name" of the cpuinfo-style file at `path` into `out` (`size` bytes,
// cut to fit, always terminated), or "unknown processor" when the file cannot be read or names
// no model. On aarch64, where cpuinfo names no model, the first processor's implementer and
// part numbers name it (name_arm_core).
void read_processor_model(const char* path, char* out, std::size_t size) noexcept;

#if defined(__aarch64__)
// "Arm Cortex-A72" and the like for the common cores, else "unknown (implementer 0x41, part
// 0xd99)"; cut to `size` bytes like read_processor_model.
void name_arm_core(long implementer, long part, char* out, std::size_t size) noexcept;
#endif
