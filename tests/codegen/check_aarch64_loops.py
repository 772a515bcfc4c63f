#!/usr/bin/env python3
"""The NEON and SVE kernels' generated code: each pass loop (run_rounds<W>, W vectors, two
iterations per round) holds the x87 kernel's three multiplies and five additions per vector and
iteration on vector registers, with nothing spilled to or reloaded from the stack; no fused
multiply-add anywhere in either program; and in bench-sve no SVE register outside the SVE kernel,
so that the processor check runs on any aarch64.
Written against the code g++ 12 generates (codegen.py); skips on another compiler.
Usage: check_aarch64_loops.py COMPILER_ID COMPILER_VERSION OBJDUMP NEON_OBJECT SVE_OBJECT NEON_PROGRAM SVE_PROGRAM"""
import re
import sys

import codegen

objdump, neon_obj, sve_obj, neon_program, sve_program = codegen.take_compiler_arguments()
failures = []

# Every fused form, Advanced SIMD, scalar and SVE (fmla, fmls, fmadd, fmsub, fnmadd, fnmsub,
# fnmla, fnmls, fmad, fmsb, fnmad, fnmsb, and the bfloat and complex ones).
FUSED = re.compile(r"(fn?ml[as]|fn?madd|fn?msub|fn?mad|fn?msb|bfml|fcmla)\b")
# aarch64's branches, the target first in the groups.
BRANCH = re.compile(r"(?:b\.\w+|b|cbn?z\s+\w+,|tbn?z\s+\w+,\s*#\d+,)\s*([0-9a-f]+)\b")
STACK = re.compile(r"\[sp\b")


def check_pass_loops(kernel, kind, vector_operand):
    for vectors in range(1, 5):
        name = r"run_rounds<%d>" % vectors
        lines = codegen.one(kernel, re.escape(name), failures)
        if lines is None:
            continue
        loops = [[i for a, i in lines if head <= a <= end] for head, end in codegen.loops_of(lines, branch=BRANCH)]
        loops = [body for body in loops if any(i.startswith("fmul") for i in body)]
        if len(loops) != 1:
            failures.append("%s %s: %d pass loops, expected one" % (kind, name, len(loops)))
            continue
        loop = loops[0]
        iterations = 2 * vectors
        counts = {op: sum(bool(re.match(op + r"\s", i)) for i in loop) for op in ("fmul", "fadd", "fsub")}
        expected = {"fmul": 3 * iterations, "fadd": 4 * iterations, "fsub": iterations}
        if counts != expected:
            failures.append("%s %s: loop has %s, expected %s" % (kind, name, counts, expected))
        scalar = [i for i in loop if re.match(r"f(mul|add|sub)\s", i) and vector_operand not in i]
        if scalar:
            failures.append("%s %s: arithmetic not on vectors: %s" % (kind, name, "; ".join(scalar[:3])))
        spills = [i for i in loop if STACK.search(i)]
        if spills:
            failures.append("%s %s: the stack in the pass loop: %s" % (kind, name, "; ".join(spills[:3])))
        print("%s, %d vectors: %d instructions in the pass loop, %s" % (kind, vectors, len(loop), counts))


def no_fused(path):
    for name, bodies in codegen.functions_of(objdump, path).items():
        for lines in bodies:
            for _, insn in lines:
                if FUSED.match(insn):
                    failures.append("%s: %s: fused multiply-add: %s" % (path.rsplit("/", 1)[-1], name, insn))


neon = codegen.functions_of(objdump, neon_obj)
sve = codegen.functions_of(objdump, sve_obj)
check_pass_loops(neon, "NEON", ".2d")
check_pass_loops(sve, "SVE", "z")
for path in (neon_obj, sve_obj, neon_program, sve_program):
    no_fused(path)

# SVE's z and p registers only inside the SVE kernel's functions.
outside = 0
for name, bodies in codegen.functions_of(objdump, sve_program).items():
    if name in sve:
        continue
    for lines in bodies:
        for _, insn in lines:
            outside += 1
            if re.search(r"\bz\d+\.[bhsdq]\b|\bp\d+(/[zm]|\.[bhsd])", insn):
                failures.append("bench-sve: %s: SVE outside the kernel: %s" % (name, insn))

if failures:
    sys.exit("\n".join(failures[:40]))
print("pass loops in registers, no fused multiply-add in either program; "
      "the other %d instructions of bench-sve use no SVE register" % outside)
