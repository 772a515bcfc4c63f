#!/usr/bin/env python3
"""The layers include one way: programs -> run -> core and platform. No file under platform/ or
core/ includes one under run/ or programs/, core/ includes nothing of the project outside
itself, and run/ includes nothing of programs/. Usage: check_layers.py SOURCE_DIR"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
allowed = {
    "core": {"core"},
    "platform": {"platform"},
    "run": {"core", "platform", "run"},
}
include = re.compile(r'^\s*#\s*include\s*"([^/"]+)/[^"]*"', re.M)
wrong = []
for layer, may_use in allowed.items():
    for path in sorted((root / layer).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for m in include.finditer(path.read_text()):
            if m.group(1) not in may_use:
                wrong.append("%s includes %s/..." % (path.relative_to(root), m.group(1)))
if wrong:
    sys.exit("includes against the direction of the layers:\n  " + "\n  ".join(wrong))
print("every include of core/, platform/ and run/ follows the layers")
