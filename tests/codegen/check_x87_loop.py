#!/usr/bin/env python3
"""The x87 kernel's iteration loop must keep cr, ci, 4.0, zr, zi and its temporaries on the
register stack: no instruction of the innermost loop may touch memory. Usage:
check_x87_loop.py COMPILER_ID COMPILER_VERSION OBJDUMP OBJECT_FILE"""
import sys

import codegen

objdump, obj = codegen.take_compiler_arguments()
bodies = [body for name, found in codegen.disassemble(objdump, obj, "intel").items()
          if name.startswith("scalar_row_kernel(") for body in found]
if not bodies:
    sys.exit("scalar_row_kernel not found in " + obj)
lines = bodies[0][1]
loops = [(end - head, head, end) for head, end in codegen.loops_of(lines, conditional_only=True)]
if not loops:
    sys.exit("no loop found in scalar_row_kernel")
_, start, end = min(loops)
loop = [insn for address, insn in lines if start <= address <= end]
print("\n".join(loop))
if sum(insn.startswith("fmul") for insn in loop) != 3:
    sys.exit("the innermost loop is not the iteration (expected three x87 multiplications)")
touching = [insn for insn in loop if "PTR" in insn or "[" in insn]
if touching:
    sys.exit("the iteration loop touches memory: " + "; ".join(touching))
print("iteration loop: %d instructions, all on registers" % len(loop))
