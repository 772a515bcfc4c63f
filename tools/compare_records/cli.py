"""The command line: reads the sides, compares, writes the outputs asked for."""

import argparse
import json
import os
import sys

from .records import READ_SCHEMA_VERSIONS, InputError, read_side

# The name it was run as: compare in the tree, bench-compare where it is installed.
NAME = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "compare"

USAGE = f"{NAME} BASE NEW [MORE ...] [--markdown] [--json FILE] [--plot FILE]\n       {NAME} RECORD --plot FILE"

DESCRIPTION = f"""\
Compares the --json records of the benchmark programs: BASE against NEW, and
against each MORE. A record is a file written by --json; a folder means every
.json record in it, pooled. For each program and kernel that BASE shares with
another side: runs, median, min - max and spread of each; the ratio of medians
with a 95 % interval (percentile bootstrap, fixed seed); the Mann-Whitney U
p-value; and a verdict. Then the measuring conditions that differ. Unverified
runs are left out and counted in a warning. A stability run's record counts as
one run, its rate over the whole run; --plot draws its rate over time. One
stability record alone, with --plot: its run over time, the rate every
interval, the turns and kernels shaded, the miscounts and stops marked, the
clock and temperature where the machine exposed them. Reads schema_version {', '.join(map(str, READ_SCHEMA_VERSIONS[:-1]))} and {READ_SCHEMA_VERSIONS[-1]}.
"""

EPILOG = """\
exit codes: 0 compared; 2 usage, bad input (a file that is not a record, an
unknown schema_version, an empty folder, a record with no verified run, nothing
in common to compare), an output that is one of the inputs, or an output that
cannot be written (--json, --plot or the standard output); 1 a package the
tool needs is missing. A record whose program said that its scores are not
comparable qualifies the verdict and still exits 0.
"""


class OutputError(Exception):
    """An output that cannot be written; its text is the one line the user is shown."""


def emit(text):
    """Writes text to stdout. A reader that went away wants no more and is no error."""
    if sys.stdout is None:
        raise OutputError("the standard output is closed")
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except OSError as error:
        # What stays buffered must not fail again, with a trace, when the interpreter exits.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        if not isinstance(error, BrokenPipeError):
            raise OutputError(f"the standard output cannot be written ({error.strerror})") from None


def _fail(error):
    print(f"{NAME}: {error}", file=sys.stderr)
    return 2


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        print(f"{NAME}: {message} (see --help)", file=sys.stderr)
        sys.exit(2)

    def print_help(self, file=None):
        try:
            emit(self.format_help())
        except OutputError as error:
            sys.exit(_fail(error))


def _arguments(argv):
    parser = _Parser(prog=NAME, usage=USAGE, description=DESCRIPTION, epilog=EPILOG,
                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("base", metavar="BASE", help="record or folder of records to compare against")
    parser.add_argument("new", metavar="NEW", nargs="*", help="record or folder compared with BASE (and MORE)")
    parser.add_argument("--markdown", action="store_true", help="print the comparison as Markdown")
    parser.add_argument("--json", metavar="FILE", help="write the comparison as JSON to FILE")
    parser.add_argument("--plot", metavar="FILE", help="draw the scores to FILE.svg or FILE.png")
    arguments = parser.parse_args(argv)
    for option, path in (("--json", arguments.json), ("--plot", arguments.plot)):
        if path == "":
            parser.error(f"{option}: the file name is empty")
    if arguments.plot is not None and not arguments.plot.lower().endswith((".svg", ".png")):
        parser.error(f"--plot {arguments.plot}: the file must end in .svg or .png")
    if not arguments.new and (arguments.plot is None or arguments.json is not None or arguments.markdown):
        parser.error("the following arguments are required: NEW")
    return arguments


def _draw_run(arguments):
    """One stability record drawn over time."""
    try:
        from . import run_plot
    except ImportError as error:
        print(f"{NAME}: {error.name} is missing: install python3-matplotlib (scripts/setup)", file=sys.stderr)
        return 1
    try:
        document = run_plot.read_run(arguments.base)
        if _identity(arguments.plot) == _identity(arguments.base):
            raise InputError(f"--plot {arguments.plot}: it is the record {arguments.base}, an input; not written over")
        _write(arguments.plot, lambda path: run_plot.write(document, arguments.base, path))
    except InputError as error:
        return _fail(error)
    try:
        emit(f"{arguments.base}: its run over time drawn to {arguments.plot}\n")
    except OutputError as error:
        return _fail(error)
    return 0


def _identity(path):
    try:
        status = os.stat(path)
        return status.st_dev, status.st_ino
    except OSError:
        return os.path.realpath(path)


def _check_outputs(arguments, sides):
    """Refuses an output that would be written over an input, or read as one the next time."""
    inputs = {_identity(record.path): record.path for side in sides for record in side.records}
    folders = {_identity(side.label): side.label for side in sides if os.path.isdir(side.label)}
    written = {}
    for option, path in (("--json", arguments.json), ("--plot", arguments.plot)):
        if path is None:
            continue
        identity = _identity(path)
        if identity in inputs:
            raise InputError(f"{option} {path}: it is the record {inputs[identity]}, an input; not written over")
        folder = _identity(os.path.dirname(path) or ".")
        if option == "--json" and path.endswith(".json") and folder in folders:
            raise InputError(f"{option} {path}: it is in {folders[folder]}, an input folder, where it would be "
                             "read as a record")
        if identity in written:
            raise InputError(f"{option} {path}: it is also the file of {written[identity]}")
        written[identity] = option


def _write(path, write):
    try:
        write(path)
    except OSError as error:
        raise InputError(f"{path}: cannot be written ({error.strerror})") from None


def _write_json(document):
    def write(path):
        with open(path, "w", encoding="utf-8") as file:
            json.dump(document, file, indent=2, allow_nan=False)
            file.write("\n")
    return write


def main(argv):
    arguments = _arguments(argv)
    if not arguments.new:
        return _draw_run(arguments)
    try:
        # The input first: bad input is said without the half second that SciPy takes to load.
        sides = [read_side(path) for path in [arguments.base] + arguments.new]
        _check_outputs(arguments, sides)
    except InputError as error:
        return _fail(error)
    try:
        from . import comparison, json_output, text_output
        if arguments.plot is not None:
            from . import plot
    except ImportError as error:
        print(f"{NAME}: {error.name} is missing: install python3-scipy and python3-matplotlib "
              "(scripts/setup)", file=sys.stderr)
        return 1
    try:
        result = comparison.compare(sides)
        if not result.pairs:
            raise InputError("nothing to compare: no program and kernel is in BASE and another side ("
                             + "; ".join(result.unmatched) + ")")
        if arguments.json is not None:
            _write(arguments.json, _write_json(json_output.document(result)))
        if arguments.plot is not None:
            _write(arguments.plot, lambda path: plot.write(result, path))
    except InputError as error:
        return _fail(error)
    for warning in result.warnings:
        print(f"{NAME}: warning: {warning}", file=sys.stderr)
    try:
        emit(text_output.markdown(result) if arguments.markdown else text_output.terminal(result))
    except OutputError as error:
        return _fail(error)
    return 0
