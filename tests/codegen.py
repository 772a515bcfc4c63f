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


def loops_of(lines, conditional_only=False):
    """Every backward branch of a body as (head address, branch address), in address order;
    `conditional_only` leaves out jmp."""
    branch = re.compile(r"j(?!mp)\w+\s+([0-9a-f]+)" if conditional_only else r"j\w*\s+([0-9a-f]+)")
    loops = []
    for address, insn in lines:
        m = branch.match(insn)
        if m and int(m.group(1), 16) <= address:
            loops.append((int(m.group(1), 16), address))
    return loops
