#!/usr/bin/env python3
"""The six-lane kernel's generated code must keep the structure its speed is defined by: one
loop per state, each on a 16-byte boundary and holding two iterations of four multiplications
(the doubling of zi stays a multiply) and four additions per active pair; the group loop, the
count read-out and the state functions aligned too; only aligned vector loads and stores; nothing
beyond SSE2 (no FMA, no AVX).
Usage: check_vector_loops.py COMPILER_ID COMPILER_VERSION OBJDUMP OBJECT_FILE"""
import re
import sys

import codegen

objdump, obj = codegen.take_compiler_arguments()
functions = {name: bodies[0] for name, bodies in codegen.disassemble(objdump, obj).items()}

failures = []


def function(pattern):
    found = [(name, body) for name, body in functions.items() if re.search(pattern, name)]
    if len(found) != 1:
        failures.append("expected one function matching %s, found %d" % (pattern, len(found)))
        return None, None
    return found[0]


for pairs, active_set in ((3, 7), (2, 6), (2, 5), (2, 3), (1, 1), (1, 2), (1, 4)):
    name, body = function(r"run_passes<%du>" % active_set)
    if body is None:
        continue
    start, lines = body
    # Cold exits jump back to the shared leaving code; only a backward branch over arithmetic
    # closes a loop.
    loops = [(head, end) for head, end in codegen.loops_of(lines)
             if any(head <= address <= end and insn.startswith("mulpd") for address, insn in lines)]
    if len(loops) != 1:
        failures.append("%s: %d loops, expected exactly one" % (name, len(loops)))
        continue
    head, end = loops[0]
    loop = [insn for address, insn in lines if head <= address <= end]
    counts = {op: sum(insn.startswith(op) for insn in loop) for op in ("mulpd", "addpd", "subpd", "cmplepd", "movmskpd")}
    expected = {"mulpd": 8 * pairs, "addpd": 6 * pairs, "subpd": 2 * pairs, "cmplepd": 2 * pairs, "movmskpd": pairs}
    if counts != expected:
        failures.append("%s: loop has %s, expected %s" % (name, counts, expected))
    if head % 16 or start % 16:
        failures.append("%s: function at %#x, loop head at %#x, not on 16-byte boundaries" % (name, start, head))
    print("state %d: loop %#x..%#x, %d instructions, %s" % (active_set, head, end, len(loop), counts))

for pattern in (r"^vector_row_kernel\(", r"finish_group"):
    name, body = function(pattern)
    if body is None:
        continue
    start, lines = body
    if start % 16:
        failures.append("%s starts at %#x, not on a 16-byte boundary" % (name, start))
    for head, end in codegen.loops_of(lines):
        if head % 16:
            failures.append("%s: loop head at %#x not on a 16-byte boundary" % (name, head))

beyond_sse2 = [insn for _, (_, lines) in functions.items() for _, insn in lines
               if re.match(r"v[a-z]", insn) or "%ymm" in insn or "%zmm" in insn]
unaligned = [insn for _, (_, lines) in functions.items() for _, insn in lines
             if re.match(r"(movups|movupd|movdqu|lddqu)\b", insn)]
if unaligned:
    failures.append("unaligned vector moves: " + "; ".join(unaligned[:5]))
if beyond_sse2:
    failures.append("instructions beyond SSE2: " + "; ".join(sorted(set(beyond_sse2))[:5]))

if failures:
    sys.exit("\n".join(failures))
print("six-lane kernel code: one aligned loop per state, the multiplies and additions all there")
