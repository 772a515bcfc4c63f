#!/usr/bin/env python3
"""The AVX-512 kernel's generated code, and what the rest of bench-avx512 is allowed: each pass
loop (one to eight vectors, in both forms) keeps two iterations per vector of four multiplies
(the doubling of zi stays a multiply) and four additions, all on 512-bit zmm registers; the
form for rows near |c| = 2 compares both checks into mask registers, the other compares the
second and stores the first's m (one zmm store per vector, never to the stack); the
eight-vector loops keep their iterates in registers; the kernel's object holds
no fused multiply-add and nothing beyond AVX-512F (no DQ, BW, VL, CD or later AVX-512
extensions, no BMI) and no function the linker could give to another file; every other function
of the program is x86-64 baseline (SSE2), so the processor check runs on any x86-64.
Written against the code g++ 12 generates (codegen.py); skips on another compiler.
Usage: check_avx512_loops.py COMPILER_ID COMPILER_VERSION OBJDUMP NM KERNEL_OBJECT PROGRAM"""
import re
import sys

import codegen

objdump, nm, kernel_obj, program = codegen.take_compiler_arguments()

failures = []
kernel = codegen.functions_of(objdump, kernel_obj)

MOST_VECTORS = 8
COMPARE = r"vp?cmp\w*\s+[^,]+,%zmm\d+,%k[0-7]$"
# A stored m: a zmm register to memory addressed by a general register other than the stack's.
KEEP = r"vmovap[sd]\s+%zmm\d+,(-?0x[0-9a-f]+)?\(%r(?!sp)\w+(,%r\w+,\d)?\)$"
for every_check in (False, True):
    form = "true" if every_check else "false"
    names = [r"run_passes<%d, %s>" % (v, form) for v in range(1, MOST_VECTORS + 1)]
    for vectors, name, loop in codegen.pass_loops(kernel, names, failures):
        iterations = 2 * vectors
        counts = {op: sum(i.startswith(op) for i in loop) for op in ("vmulpd", "vaddpd", "vsubpd")}
        counts["compare into %k"] = sum(bool(re.match(COMPARE, i)) for i in loop)
        counts["first m stored"] = sum(bool(re.match(KEEP, i)) for i in loop)
        expected = {"vmulpd": 4 * iterations, "vaddpd": 3 * iterations, "vsubpd": iterations,
                    "compare into %k": iterations if every_check else vectors, "first m stored": vectors}
        if counts != expected:
            failures.append("%s: loop has %s, expected %s" % (name, counts, expected))
        narrow = [i for i in loop if i.startswith(("vmulpd", "vaddpd", "vsubpd")) and "%zmm" not in i]
        if narrow:
            failures.append("%s: arithmetic not on zmm registers: %s" % (name, "; ".join(narrow[:3])))
        # Stores of zmm registers to the stack inside the loop are iterates spilled at every pass.
        spills = [i for i in loop if re.search(r"zmm\d+,\s*-?(0x[0-9a-f]+)?\(%rsp\)", i)]
        if spills and vectors == MOST_VECTORS:
            failures.append("%s: iterates spilled to the stack: %s" % (name, "; ".join(spills[:3])))
        print("%d vectors, %s: %d instructions in the pass loop, %s" % (
            vectors, "every check compared" if every_check else "first m stored", len(loop), counts))

# FMA, BMI and the like, and the AVX-512 extensions beyond the foundation: DQ (byte masks,
# ktestw, kaddw, quadword conversions and multiplies, 512-bit logic on doubles, ...), BW (32- and
# 64-bit masks, byte and word elements), CD, IFMA, VBMI, VNNI, BITALG, VPOPCNTDQ, BF16, FP16,
# GFNI, VAES, VPCLMULQDQ. (tzcnt is allowed: GCC writes bsf as rep bsf, which objdump shows as
# tzcnt and processors without BMI run as bsf, the same for the nonzero operands it is given.)
beyond_f = re.compile(
    r"(vfn?m(add|sub)|vcvtph2ps|vcvtps2ph|andn\s|bextr|blsi|blsmsk|blsr|bzhi|pdep|pext|mulx|rorx|sarx|shlx|shrx|"
    r"lzcnt|adcx|adox|"
    r"k[a-z]+[bdq]\s|ktestw|kaddw|kunpck(wd|dq)|vcvtu?qq2p|vcvtt?p[sd]2u?qq|vpmullq|v(extract|insert)[fi](32x8|64x2)|"
    r"vbroadcast[fi](32x2|32x8|64x2)|vrange|vreduce|vfpclass|vpmovm2|vpmov[bwdq]2m|v(and|andn|or|xor)p[sd]\s.*%zmm|"
    r"vp(add|sub|adds|subs|cmp|cmpeq|cmpgt|min|max|avg|abs|mull|mulh|sll|srl|sra|sllv|srlv|srav|unpck[lh]|pack|"
    r"shufb|shuf[lh]w|alignr|blendm|test|testn|broadcast|maddubs|madd)[a-z]*[bw]\s.*%zmm|vpmovu?s?wb|vpmov[sz]xbw|"
    r"vdbpsadbw|vpermw|vperm[it]2w|vpsadbw.*%zmm|vpconflict|vplzcnt|vpbroadcastm|vpmadd52|vpermb|vperm[it]2b|"
    r"vpmultishift|vpsh[lr]d|vp(compress|expand)[bw]|vpdp|vpopcnt|vpshufbitqmb|vcvtne2ps2bf16|vdpbf16ps|vdpph|"
    r"v\w+ph\s|vgf2p8|vaes|vpclmul)")
# VL: packed operations on xmm or ymm registers in EVEX form, told by a register above 15, a
# mask or an embedded broadcast of two or four elements.
beyond_f_vl = re.compile(r"v(p\w+|\w+p[sd]|movdq\w+|movap[sd]|movup[sd])\s.*(%[xy]mm(1[6-9]|2\d|3[01])\b|"
                         r"\{1to[24]\}|(%[xy]mm\d+[^z]*\{%k))")
codegen.kernel_within(kernel, lambda insn: bool(beyond_f.match(insn)) or
                      (bool(beyond_f_vl.match(insn)) and "%zmm" not in insn), "AVX-512F", failures)
codegen.finish_wide_check(objdump, nm, kernel_obj, program, failures,
                          "AVX-512 kernel: zmm pass loops with compares into mask registers (the eight-vector one "
                          "without spills), no FMA, nothing beyond AVX-512F; the other %d instructions of the program "
                          "stay within SSE2")
