#!/usr/bin/env python3
"""bench-stability links every kernel's own library: the wide kernels' functions (each checked in
its object by check_avx2_loops.py and check_avx512_loops.py) stand once each in the program, and
every other function of it stays x86-64 baseline (SSE2), so that its processor check runs on any
x86-64 and no code but a kernel's is built for a wider instruction set.
Written against the code g++ 12 generates (codegen.py); skips on another compiler.
Usage: check_mixed_program.py COMPILER_ID COMPILER_VERSION OBJDUMP NM PROGRAM WIDE_KERNEL_OBJECT..."""
import sys

import codegen

objdump, nm, program, *kernel_objects = codegen.take_compiler_arguments()
if not kernel_objects:
    sys.exit("no kernel object named")

failures = []
names = set()
for kernel_obj in kernel_objects:
    found = codegen.kernel_functions(nm, kernel_obj, failures)
    if not found:
        failures.append("%s defines no function" % kernel_obj)
    names |= found
outside = codegen.rest_of_program_is_sse2(objdump, program, names, failures)
if failures:
    sys.exit("\n".join(failures[:40]))
print("%d wide kernel functions, each once; the other %d instructions of the program stay within SSE2"
      % (len(names), outside))
