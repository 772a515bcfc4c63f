/*
 * Reads SVE support from the kernel's auxiliary vector, executing no SVE instruction.
 */
#include "platform/cpu_features.h"

#include <asm/hwcap.h>
#include <sys/auxv.h>

bool processor_supports_sve() { return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0; }
