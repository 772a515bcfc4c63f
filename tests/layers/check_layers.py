#!/usr/bin/env python3
"""The layers include one way: programs -> run -> core and platform. No file under platform/ or
core/ includes one under run/ or programs/, core/ includes nothing of the project outside
itself, and run/ includes nothing of programs/. Inside run/ the parts include one way too:
session -> record -> texts -> result -> drive; the driver knows nothing of what is said about a
run or recorded of it. Usage: check_layers.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
run_parts = ["run/drive", "run/result", "run/texts", "run/record", "run/session"]
allowed = {
    "core": {"core"},
    "platform": {"platform"},
}
for i, part in enumerate(run_parts):
    allowed[part] = {"core", "platform", *run_parts[: i + 1]}
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def part_of(path):
    """The layer or run part an include path names: "run/texts/x.h" -> "run/texts"."""
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "run" and len(parts) > 2 else parts[0]


wrong = []
for layer, may_use in allowed.items():
    for path in sorted((root / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for m in include.finditer(path.read_text()):
            if "/" in m.group(1) and part_of(m.group(1)) not in may_use:
                wrong.append("%s includes %s" % (path.relative_to(root), m.group(1)))
stray = [str(p.relative_to(root)) for p in (root / "run").glob("*") if p.is_file()]
if stray:
    wrong.append("files in run/ outside its parts: " + ", ".join(stray))
if wrong:
    sys.exit("includes against the direction of the layers:\n  " + "\n  ".join(wrong))
print("every include of core/, platform/ and run/ follows the layers")
