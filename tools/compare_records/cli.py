"""The command line: reads the sides, compares, writes the outputs asked for."""

import argparse
import json
import os
import sys

from .records import READ_SCHEMA_VERSIONS, InputError, read_side

# The name it was run as: compare in the tree, bench-compare where it is installed.
NAME = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "compare"

USAGE = f"{NAME} BASE NEW [MORE ...] [--markdown] [--json FILE] [--plot FILE]"

DESCRIPTION = f"""\
Compares the --json records of the benchmark programs: BASE against NEW, and
against each MORE. A record is a file written by --json; a folder means every
.json record in it, pooled. For each program and kernel that BASE shares with
another side: runs, median, min - max and spread of each; the ratio of medians
with a 95 % interval (percentile bootstrap, fixed seed); the Mann-Whitney U
p-value; and a verdict. Then the measuring conditions that differ. Unverified
runs are left out and counted in a warning. A stability run's record counts as
one run, its rate over the whole run; --plot draws its rate over time. Reads
schema_version {', '.join(map(str, READ_SCHEMA_VERSIONS[:-1]))} and {READ_SCHEMA_VERSIONS[-1]}.
"""

EPILOG = """\
exit codes: 0 compared; 2 usage, bad input (a file that is not a record, an
unknown schema_version, an empty folder, a record with no verified run, nothing
in common to compare) or an output that cannot be written; 1 a package the
tool needs is missing.
"""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"{NAME}: {message} (see --help)", file=sys.stderr)
        sys.exit(2)


def _arguments(argv):
    parser = _Parser(prog=NAME, usage=USAGE, description=DESCRIPTION, epilog=EPILOG,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("base", metavar="BASE", help="record or folder of records to compare against")
    parser.add_argument("new", metavar="NEW", nargs="+", help="record or folder compared with BASE (and MORE)")
    parser.add_argument("--markdown", action="store_true", help="print the comparison as Markdown")
    parser.add_argument("--json", metavar="FILE", help="write the comparison as JSON to FILE")
    parser.add_argument("--plot", metavar="FILE", help="draw the scores to FILE.svg or FILE.png")
    arguments = parser.parse_args(argv)
    if arguments.plot and not arguments.plot.lower().endswith((".svg", ".png")):
        parser.error(f"--plot {arguments.plot}: the file must end in .svg or .png")
    return arguments


def _write(path, write):
    try:
        write(path)
    except OSError as error:
        raise InputError(f"{path}: cannot be written ({error.strerror})") from None


def _write_json(document):
    def write(path):
        with open(path, "w", encoding="utf-8") as file:
            json.dump(document, file, indent=2)
            file.write("\n")
    return write


def main(argv):
    arguments = _arguments(argv)
    try:
        from . import comparison, json_output, text_output
        if arguments.plot:
            from . import plot
    except ImportError as error:
        print(f"{NAME}: {error.name} is missing: install python3-scipy and python3-matplotlib "
              "(scripts/setup)", file=sys.stderr)
        return 1
    try:
        sides = [read_side(path) for path in [arguments.base] + arguments.new]
        result = comparison.compare(sides)
        if not result.pairs:
            raise InputError("nothing to compare: no program and kernel is in BASE and another side ("
                             + "; ".join(result.unmatched) + ")")
        if arguments.json:
            _write(arguments.json, _write_json(json_output.document(result)))
        if arguments.plot:
            _write(arguments.plot, lambda path: plot.write(result, path))
    except InputError as error:
        print(f"{NAME}: {error}", file=sys.stderr)
        return 2
    for warning in result.warnings:
        print(f"{NAME}: warning: {warning}", file=sys.stderr)
    text = text_output.markdown(result) if arguments.markdown else text_output.terminal(result)
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away; the rest is not wanted, and the exit flush must not fail on it.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
    return 0
