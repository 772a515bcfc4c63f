#!/usr/bin/env python3
"""The AVX2 kernel's generated code, and what the rest of bench-avx2 is allowed: the six-vector
pass loops keep twelve iterations of four multiplies (the doubling of zi stays a multiply) and
four additions on 256-bit ymm registers, and so do the smaller pass loops; the form for rows
near |c| = 2 compares both checks (m's bit pattern as an integer), the other compares the second
and stores the first's m (one ymm store per vector, never to the stack); the kernel's object holds no fused multiply-add and nothing beyond AVX2
(no AVX-512, FMA, F16C, BMI) and no function the linker could give to another file; every other
function of the program is x86-64 baseline (SSE2), so the processor check runs on any x86-64.
Written against the code g++ 12 generates (codegen.py); skips on another compiler.
Usage: check_avx2_loops.py COMPILER_ID COMPILER_VERSION OBJDUMP NM KERNEL_OBJECT PROGRAM"""
import re
import sys

import codegen

objdump, nm, kernel_obj, program = codegen.take_compiler_arguments()

failures = []
kernel = codegen.functions_of(objdump, kernel_obj)

# A stored m: a ymm register to memory addressed by a general register other than the stack's.
KEEP = r"vmovap[sd]\s+%ymm\d+,(-?0x[0-9a-f]+)?\(%r(?!sp)\w+(,%r\w+,\d)?\)$"
for every_check in (False, True):
    form = "true" if every_check else "false"
    names = [r"run_passes<%d, %s>" % (v, form) for v in range(1, 6)] + [r"run_six_vectors<%s>" % form]
    for vectors, name, loop in codegen.pass_loops(kernel, names, failures):
        iterations = 2 * vectors
        compares = iterations if every_check else vectors
        ops = ("vmulpd", "vaddpd", "vsubpd", "vpcmpgtq", "vmovmskpd")
        counts = {op: sum(i.startswith(op) for i in loop) for op in ops}
        counts["first m stored"] = sum(bool(re.match(KEEP, i)) for i in loop)
        expected = {"vmulpd": 4 * iterations, "vaddpd": 3 * iterations, "vsubpd": iterations,
                    "vpcmpgtq": compares, "vmovmskpd": compares, "first m stored": vectors}
        if counts != expected:
            failures.append("%s: loop has %s, expected %s" % (name, counts, expected))
        arithmetic = [i for i in loop if i.startswith(ops[:4])]
        narrow = [i for i in arithmetic if "%ymm" not in i]
        if narrow:
            failures.append("%s: arithmetic not on ymm registers: %s" % (name, "; ".join(narrow[:3])))
        # The tail loops are the compiler's and may spill; the six-vector loop, where the time
        # goes, must not.
        spills = [i for i in loop if re.search(r"ymm\d+,\s*-?(0x[0-9a-f]+)?\(%rsp\)", i)]
        if spills and vectors == 6:
            failures.append("%s: iterates spilled to the stack: %s" % (name, "; ".join(spills[:3])))
        print("%d vectors, %s: %d instructions in the pass loop, %s" % (
            vectors, "every check compared" if every_check else "first m stored", len(loop), counts))

# Mnemonics from extensions a processor may have beside AVX2 but need not. (tzcnt is allowed:
# GCC writes bsf as rep bsf, which objdump shows as tzcnt and processors without BMI run as
# bsf, the same for the nonzero operands it is given.)
beyond_avx2 = re.compile(r"(vfn?m(add|sub)|vcvtph2ps|vcvtps2ph|andn|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|"
                         r"mulx|rorx|sarx|shlx|shrx|lzcnt|adcx|adox|k[a-z]+[bwdq]?\s+%k|vp?ternlog|vpermt2)")
codegen.kernel_within(kernel, lambda insn: bool(beyond_avx2.match(insn)) or "%zmm" in insn or
                      bool(re.search(r"%k[0-7]\b", insn)) or "{" in insn, "AVX2", failures)
codegen.finish_wide_check(objdump, nm, kernel_obj, program, failures,
                          "AVX2 kernel: ymm pass loops (the six-vector one without spills), no FMA, nothing beyond AVX2; "
                          "the other %d instructions of the program stay within SSE2")
