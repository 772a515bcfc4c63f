#!/usr/bin/env python3
"""The AVX2 kernel's generated code, and what the rest of bench-avx2 is allowed: the six-vector
pass loop keeps twelve iterations of four multiplies (the doubling of zi stays a multiply), four
additions and one compare on 256-bit ymm registers, and so do the smaller pass loops; the
kernel's object holds no fused multiply-add and nothing beyond AVX2 (no AVX-512, FMA, F16C, BMI)
and no function the linker could give to another file; every other function of the program is
x86-64 baseline (SSE2), so the processor check runs on any x86-64.
Written against the code g++ 12 generates (codegen.py); skips on another compiler.
Usage: check_avx2_loops.py COMPILER_ID COMPILER_VERSION OBJDUMP NM KERNEL_OBJECT PROGRAM"""
import re
import subprocess
import sys

import codegen

objdump, nm, kernel_obj, program = codegen.take_compiler_arguments()


def disassemble(path):
    return {name: [lines for _, lines in bodies] for name, bodies in codegen.disassemble(objdump, path).items()}


failures = []
kernel = disassemble(kernel_obj)


def one(functions, pattern):
    found = [(name, bodies[0]) for name, bodies in functions.items() if re.search(pattern, name)]
    if len(found) != 1:
        failures.append("expected one function matching %s, found %d" % (pattern, len(found)))
        return None
    return found[0][1]


def loop_of(name, lines):
    """The backward branch that closes a loop over arithmetic."""
    loops = []
    for head, end in codegen.loops_of(lines):
        body = [i for a, i in lines if head <= a <= end]
        if any(i.startswith("vmulpd") for i in body):
            loops.append(body)
    if len(loops) != 1:
        failures.append("%s: %d pass loops, expected one" % (name, len(loops)))
        return None
    return loops[0]


for vectors in range(1, 7):
    name = "run_six_vectors" if vectors == 6 else r"run_passes<%d>" % vectors
    lines = one(kernel, name)
    if lines is None:
        continue
    loop = loop_of(name, lines)
    if loop is None:
        continue
    iterations = 2 * vectors
    ops = ("vmulpd", "vaddpd", "vsubpd", "vcmpnle_uqpd", "vmovmskpd")
    counts = {op: sum(i.startswith(op) for i in loop) for op in ops}
    expected = {"vmulpd": 4 * iterations, "vaddpd": 3 * iterations, "vsubpd": iterations,
                "vcmpnle_uqpd": iterations, "vmovmskpd": iterations}
    if counts != expected:
        failures.append("%s: loop has %s, expected %s" % (name, counts, expected))
    arithmetic = [i for i in loop if i.startswith(ops[:4])]
    narrow = [i for i in arithmetic if "%ymm" not in i]
    if narrow:
        failures.append("%s: arithmetic not on ymm registers: %s" % (name, "; ".join(narrow[:3])))
    # The tail loops are the compiler's and may spill; the six-vector loop, where the time goes,
    # must not.
    spills = [i for i in loop if re.search(r"ymm\d+,\s*-?(0x[0-9a-f]+)?\(%rsp\)", i)]
    if spills and vectors == 6:
        failures.append("%s: iterates spilled to the stack: %s" % (name, "; ".join(spills[:3])))
    print("%d vectors: %d instructions in the pass loop, %s" % (vectors, len(loop), counts))

# Mnemonics from extensions a processor may have beside AVX2 but need not. (tzcnt is allowed:
# GCC writes bsf as rep bsf, which objdump shows as tzcnt and processors without BMI run as
# bsf, the same for the nonzero operands it is given.)
beyond_avx2 = re.compile(r"(vfn?m(add|sub)|vcvtph2ps|vcvtps2ph|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|"
                         r"mulx|rorx|sarx|shlx|shrx|lzcnt|adcx|adox|k[a-z]+[bwdq]?\s+%k|vp?ternlog|vpermt2)")
for name, bodies in kernel.items():
    for lines in bodies:
        for _, insn in lines:
            if beyond_avx2.match(insn) or "%zmm" in insn or re.search(r"%k[0-7]\b", insn) or "{" in insn:
                failures.append("kernel: %s: beyond AVX2: %s" % (name, insn))

# A weak (COMDAT) function built here could be chosen by the linker for every file.
symbols = subprocess.run([nm, "-C", "--defined-only", kernel_obj], check=True, capture_output=True,
                         text=True).stdout.splitlines()
kernel_functions = set()
for line in symbols:
    m = re.match(r"[0-9a-f]+ ([a-zA-Z]) (.*)", line)
    if not m:
        continue
    kind, name = m.groups()
    if kind in "WwVvu":
        failures.append("kernel object defines a weak symbol the linker may share: %s" % name)
    if kind in "tT":
        kernel_functions.add(name)

# SSE3 and later, AVX in any form (the VEX-encoded v-mnemonics), and the wide registers.
beyond_sse2 = re.compile(r"(v[a-z]|pshufb|palignr|pmaddubsw|pmulhrsw|phadd|phsub|psign|pabs|ptest|pmulld|pminsd|"
                         r"pmaxsd|pminud|pmaxud|pminsb|pmaxsb|pminuw|pmaxuw|pblend|blendv|blendp|roundsd|roundss|"
                         r"roundpd|roundps|dpp[sd]|pinsr[bdq]|pextr[bdq]|extractps|insertps|pmovsx|pmovzx|"
                         r"packusdw|pcmpeqq|pcmpgtq|pcmp[ei]str|crc32|popcnt|movntdqa|haddp|hsubp|addsubp|"
                         r"movddup|movshdup|movsldup|lddqu|mpsadbw|phminpos)")
program_functions = disassemble(program)
for name in kernel_functions:
    if len(program_functions.get(name, [])) > 1:
        failures.append("%s is defined more than once in the program; cannot tell the kernel's apart" % name)
outside = 0
for name, bodies in program_functions.items():
    if name in kernel_functions:
        continue
    for lines in bodies:
        for _, insn in lines:
            outside += 1
            if beyond_sse2.match(insn) or "%ymm" in insn or "%zmm" in insn:
                failures.append("%s: beyond SSE2 outside the kernel: %s" % (name, insn))
missing = [name for name in kernel_functions if name not in program_functions]
if missing:
    failures.append("kernel functions not found in the program: %s" % "; ".join(sorted(missing)))

if failures:
    sys.exit("\n".join(failures[:40]))
print("AVX2 kernel: ymm pass loops (the six-vector one without spills), no FMA, nothing beyond AVX2; the other %d "
      "instructions of the program stay within SSE2" % outside)
