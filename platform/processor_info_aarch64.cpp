/*
 * Names an aarch64 core by searching a constant table for its implementer and part numbers, and
 * spells out both numbers when no row has them.
 */
#include <cstdio>

#include "platform/processor_info.h"

namespace {

struct ArmCore {
    long implementer;
    long part;
    const char* name;
};

// The cores of today's clouds, servers, workstations and single-board computers, by the
// implementer and part numbers their MIDR_EL1 gives.
constexpr ArmCore kArmCores[] = {
    {0x41, 0xd03, "Arm Cortex-A53"},      {0x41, 0xd04, "Arm Cortex-A35"},
    {0x41, 0xd05, "Arm Cortex-A55"},      {0x41, 0xd07, "Arm Cortex-A57"},
    {0x41, 0xd08, "Arm Cortex-A72"},      {0x41, 0xd09, "Arm Cortex-A73"},
    {0x41, 0xd0a, "Arm Cortex-A75"},      {0x41, 0xd0b, "Arm Cortex-A76"},
    {0x41, 0xd0c, "Arm Neoverse-N1"},     {0x41, 0xd0d, "Arm Cortex-A77"},
    {0x41, 0xd40, "Arm Neoverse-V1"},     {0x41, 0xd41, "Arm Cortex-A78"},
    {0x41, 0xd44, "Arm Cortex-X1"},       {0x41, 0xd46, "Arm Cortex-A510"},
    {0x41, 0xd47, "Arm Cortex-A710"},     {0x41, 0xd48, "Arm Cortex-X2"},
    {0x41, 0xd49, "Arm Neoverse-N2"},     {0x41, 0xd4d, "Arm Cortex-A715"},
    {0x41, 0xd4e, "Arm Cortex-X3"},       {0x41, 0xd4f, "Arm Neoverse-V2"},
    {0x41, 0xd80, "Arm Cortex-A520"},     {0x41, 0xd81, "Arm Cortex-A720"},
    {0x41, 0xd82, "Arm Cortex-X4"},       {0x41, 0xd84, "Arm Neoverse-V3"},
    {0x41, 0xd8e, "Arm Neoverse-N3"},     {0x46, 0x001, "Fujitsu A64FX"},
    {0x48, 0xd01, "HiSilicon TaiShan v110"}, {0x4e, 0x004, "NVIDIA Carmel"},
    {0x61, 0x022, "Apple M1 Icestorm"},   {0x61, 0x023, "Apple M1 Firestorm"},
    {0xc0, 0xac3, "Ampere-1"},            {0xc0, 0xac4, "Ampere-1a"},
};

}  // namespace

void name_arm_core(long implementer, long part, char* out, std::size_t size) noexcept {
    // Without room for even a terminator, the buffer is left untouched.
    if (size == 0) return;
    for (const ArmCore& core : kArmCores) {
        // Both numbers must agree, because each implementer numbers its parts for itself: 0xd08
        // names a core only together with 0x41.
        if (core.implementer == implementer && core.part == part) {
            // snprintf cuts a name that is too long and still terminates it.
            std::snprintf(out, size, "%s", core.name);
            return;
        }
    }
    // The widths pad with zeros to two and three hex digits, so part 1 prints as 0x001; a larger
    // number is printed in full.
    std::snprintf(out, size, "unknown (implementer 0x%02lx, part 0x%03lx)", implementer, part);
}
