"""What the codegen checks share. They read the loops one compiler generates; another compiler
(or another major version) may lay out correct code differently, so they skip there instead of
failing. Each check's command line starts with COMPILER_ID COMPILER_VERSION."""
import re
import subprocess
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests

WRITTEN_AGAINST = ("GNU", 12)


def take_compiler_arguments():
    """Checks the compiler named by the first two arguments and returns the rest."""
    compiler_id, version = sys.argv[1], sys.argv[2]
    major = int(version.split(".")[0]) if version.split(".")[0].isdigit() else -1
    if (compiler_id, major) != WRITTEN_AGAINST:
        print("skipped: written against %s %d, this build uses %s %s"
              % (WRITTEN_AGAINST[0], WRITTEN_AGAINST[1], compiler_id, version))
        sys.exit(SKIP)
    return sys.argv[3:]


def disassemble(objdump, path, syntax=None):
    """Every function of an object or program by its demangled name: a list of its bodies (one
    name may stand more than once), each (start address, [(address, instruction), ...]).
    `syntax` ("intel") is objdump's -M; AT&T by default."""
    options = ["-M", syntax] if syntax else []
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", *options, path],
                          check=True, capture_output=True, text=True).stdout
    functions = {}
    for m in re.finditer(r"^([0-9a-f]+) <(.*?)>:\n(.*?)(?=\n\n|\Z)", text, re.S | re.M):
        lines = []
        for line in m.group(3).splitlines():
            insn = re.match(r"\s*([0-9a-f]+):\s+(.*)", line)
            if insn:
                lines.append((int(insn.group(1), 16), insn.group(2).strip()))
        functions.setdefault(m.group(2), []).append((int(m.group(1), 16), lines))
    return functions


def loops_of(lines, conditional_only=False, branch=None):
    """Every backward branch of a body as (head address, branch address), in address order;
    `conditional_only` leaves out jmp. `branch`, a pattern whose first group is the target,
    stands in for x86-64's jumps."""
    if branch is None:
        branch = re.compile(r"j(?!mp)\w+\s+([0-9a-f]+)" if conditional_only else r"j\w*\s+([0-9a-f]+)")
    loops = []
    for address, insn in lines:
        m = branch.match(insn)
        if m and int(m.group(1), 16) <= address:
            loops.append((int(m.group(1), 16), address))
    return loops


def functions_of(objdump, path):
    """Every function's bodies by name, each a list of (address, instruction)."""
    return {name: [lines for _, lines in bodies] for name, bodies in disassemble(objdump, path).items()}


def one(functions, pattern, failures):
    """The first body of the one function whose name matches, or None (and a failure)."""
    found = [(name, bodies[0]) for name, bodies in functions.items() if re.search(pattern, name)]
    if len(found) != 1:
        failures.append("expected one function matching %s, found %d" % (pattern, len(found)))
        return None
    return found[0][1]


def pass_loop(name, lines, failures, arithmetic="vmulpd"):
    """The instructions of the one loop (a backward branch) that holds `arithmetic`, or None."""
    loops = []
    for head, end in loops_of(lines):
        body = [i for a, i in lines if head <= a <= end]
        if any(i.startswith(arithmetic) for i in body):
            loops.append(body)
    if len(loops) != 1:
        failures.append("%s: %d pass loops, expected one" % (name, len(loops)))
        return None
    return loops[0]


def kernel_functions(nm, kernel_obj, failures):
    """The names of the functions a kernel's object defines; a weak (COMDAT) one is a failure,
    since the linker could choose the kernel's copy for every file."""
    symbols = subprocess.run([nm, "-C", "--defined-only", kernel_obj], check=True, capture_output=True,
                             text=True).stdout.splitlines()
    names = set()
    for line in symbols:
        m = re.match(r"[0-9a-f]+ ([a-zA-Z]) (.*)", line)
        if not m:
            continue
        kind, name = m.groups()
        if kind in "WwVvu":
            failures.append("kernel object defines a weak symbol the linker may share: %s" % name)
        if kind in "tT":
            names.add(name)
    return names


# SSE3 and later, AVX in any form (the VEX- and EVEX-encoded v-mnemonics, the mask registers'
# k-mnemonics), and the wide registers.
BEYOND_SSE2 = re.compile(r"(v[a-z]|k[a-z]+[bwdq]?\s+%|pshufb|palignr|pmaddubsw|pmulhrsw|phadd|phsub|psign|pabs|ptest|"
                         r"pmulld|pminsd|pmaxsd|pminud|pmaxud|pminsb|pmaxsb|pminuw|pmaxuw|pblend|blendv|blendp|"
                         r"roundsd|roundss|roundpd|roundps|dpp[sd]|pinsr[bdq]|pextr[bdq]|extractps|insertps|pmovsx|"
                         r"pmovzx|packusdw|pcmpeqq|pcmpgtq|pcmp[ei]str|crc32|popcnt|movntdqa|haddp|hsubp|addsubp|"
                         r"movddup|movshdup|movsldup|lddqu|mpsadbw|phminpos)")


def rest_of_program_is_sse2(objdump, program, kernel_names, failures):
    """Every function of the program outside the kernel stays within SSE2, so that the
    processor check runs on any x86-64; returns how many instructions that covered."""
    program_functions = functions_of(objdump, program)
    for name in kernel_names:
        if len(program_functions.get(name, [])) > 1:
            failures.append("%s is defined more than once in the program; cannot tell the kernel's apart" % name)
    outside = 0
    for name, bodies in program_functions.items():
        if name in kernel_names:
            continue
        for lines in bodies:
            for _, insn in lines:
                outside += 1
                if BEYOND_SSE2.match(insn) or "%ymm" in insn or "%zmm" in insn or re.search(r"%k[0-7]\b", insn):
                    failures.append("%s: beyond SSE2 outside the kernel: %s" % (name, insn))
    missing = [name for name in kernel_names if name not in program_functions]
    if missing:
        failures.append("kernel functions not found in the program: %s" % "; ".join(sorted(missing)))
    return outside


def kernel_within(kernel, beyond, extension, failures):
    """A failure for every instruction of the kernel's functions that `beyond` flags."""
    for name, bodies in kernel.items():
        for lines in bodies:
            for _, insn in lines:
                if beyond(insn):
                    failures.append("kernel: %s: beyond %s: %s" % (name, extension, insn))


def finish_wide_check(objdump, nm, kernel_obj, program, failures, summary):
    """The checks every wide kernel shares (no weak symbols, the rest of the program within
    SSE2), then the verdict: the failures, or `summary` with the instructions outside the kernel."""
    names = kernel_functions(nm, kernel_obj, failures)
    outside = rest_of_program_is_sse2(objdump, program, names, failures)
    if failures:
        sys.exit("\n".join(failures[:40]))
    print(summary % outside)


def pass_loops(kernel, names, failures):
    """(vectors, name, loop) for each function named in `names` (a pattern per vector count, from
    one vector up) that has its one pass loop."""
    for vectors, name in enumerate(names, start=1):
        lines = one(kernel, name, failures)
        loop = pass_loop(name, lines, failures) if lines is not None else None
        if loop is not None:
            yield vectors, name, loop
