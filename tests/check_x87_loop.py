#!/usr/bin/env python3
"""The x87 kernel's iteration loop must keep cr, ci, 4.0, zr, zi and its temporaries on the
register stack: no instruction of the innermost loop may touch memory. Usage:
check_x87_loop.py COMPILER_ID COMPILER_VERSION OBJDUMP OBJECT_FILE"""
import re
import subprocess
import sys

from codegen import take_compiler_arguments

objdump, obj = take_compiler_arguments()
text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-M", "intel", "-C", obj],
                      check=True, capture_output=True, text=True).stdout
body = re.search(r"<scalar_row_kernel\(.*?\)>:\n(.*?)(?:\n\n|\Z)", text, re.S)
if not body:
    sys.exit("scalar_row_kernel not found in " + obj)
lines = []
for line in body.group(1).splitlines():
    m = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
    if m:
        lines.append((int(m.group(1), 16), m.group(2).strip()))

loops = []
for address, insn in lines:
    m = re.match(r"j(?!mp)\w+\s+([0-9a-f]+)", insn)
    if m and int(m.group(1), 16) < address:
        loops.append((address - int(m.group(1), 16), int(m.group(1), 16), address))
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
