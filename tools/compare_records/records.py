"""Reads the programs' --json records: one file, or every record in a folder."""

import json
import math
import os
from dataclasses import dataclass, field

READ_SCHEMA_VERSIONS = (1, 2, 3, 4)


class InputError(Exception):
    """Input the tool cannot use; its text is the one line the user is shown."""


@dataclass
class Record:
    path: str
    document: dict
    program: str
    kernel: str
    scores: list          # M iterations/s of the verified runs, in run order
    runs: int             # every run the record holds, verified or not
    intervals: list       # (seconds, M iterations/s) pairs; empty when the record has no series
    curve: list = field(default_factory=list)  # (workers, M iterations/s) of --scaling's verified points

    @property
    def unverified(self):
        return self.runs - len(self.scores)


@dataclass
class Side:
    label: str            # the path as given, which names the side in every output
    records: list


def _is_number(value):
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        return False
    try:
        return math.isfinite(value)
    except OverflowError:  # an integer past any float
        return False


_KINDS = {"number": _is_number, "string": lambda v: isinstance(v, str), "boolean": lambda v: isinstance(v, bool),
          "list": lambda v: isinstance(v, list), "object": lambda v: isinstance(v, dict)}

# What the tool reads of a record besides its runs; each may be null or absent where not known.
_READ_FIELDS = [
    ("compiler", "string"), ("flags", "string"), ("version", "string"), ("utc_time", "string"),
    ("timing", "string"), ("workers_per", "string"), ("standard_score", "boolean"), ("warnings", "list"),
    ("conditions.processor_model", "string"), ("conditions.kernel_release", "string"),
    ("conditions.usable_processors", "number"), ("conditions.online_processors", "list"),
    ("conditions.processors", "list"), ("conditions.boost", "boolean"), ("conditions.smt_sibling_groups", "list"),
    ("conditions.hypervisor", "object"), ("conditions.hypervisor.present", "boolean"),
    ("conditions.hypervisor.cpuid_vendor", "string"), ("conditions.load_average", "object"),
    ("conditions.load_average.one_minute", "number"),
    ("warnings[]", "string"), ("conditions.processors[]", "object"), ("conditions.processors[].governor", "string"),
    ("runs[].steal_share", "number"),
]


def _values(document, name):
    """(name with indices, value) for every value at the dotted name; [] stands for each item."""
    found = [("", document)]
    for part in name.split("."):
        each = part.endswith("[]")
        key = part[:-2] if each else part
        step = []
        for at, value in found:
            if isinstance(value, dict) and value.get(key) is not None:
                inner, place = value[key], f"{at}.{key}" if at else key
                if not each:
                    step.append((place, inner))
                elif isinstance(inner, list):
                    step += [(f"{place}[{i}]", item) for i, item in enumerate(inner)]
        found = step
    return found


def _check_read_fields(document, path):
    for name, kind in _READ_FIELDS:
        for place, value in _values(document, name):
            if not _KINDS[kind](value):
                article = "an" if kind[0] in "aeiou" else "a"
                raise InputError(f"{path}: not a benchmark record ({place} is not {article} {kind})")


_JSON_KINDS = {bool: "a boolean", str: "a string", int: "a whole number", dict: "an object", list: "a list"}


def _field(document, name, kind, path):
    if name not in document:
        raise InputError(f"{path}: not a benchmark record ({name} missing)")
    value = document[name]
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        # Said in the record's own terms, as _check_read_fields says them, not in Python's.
        raise InputError(f"{path}: not a benchmark record ({name} is not {_JSON_KINDS[kind]})")
    return value


def _verified_score(run, path):
    if not isinstance(run, dict) or not isinstance(run.get("verified"), bool):
        raise InputError(f"{path}: not a benchmark record (a run without its verified flag)")
    score = run.get("m_iterations_per_s")
    if score is not None and not (_is_number(score) and score >= 0):
        raise InputError(f"{path}: not a benchmark record (a run's m_iterations_per_s is not a number)")
    # A run cut short has no score; one that miscounted has a score that is not valid.
    return score if run["verified"] and score else None


def _stability_score(document, path):
    """A stability run (version 3 on) is one run: its rate over the whole run, when no row or pass
    miscounted."""
    stability = document["stability"]
    if not isinstance(stability, dict) or not all(_is_number(stability.get(key)) for key in ("iterations", "elapsed_us")):
        raise InputError(f"{path}: not a benchmark record (a stability section without iterations and elapsed_us)")
    verified = _field(document, "verified", bool, path)
    if not verified or stability["elapsed_us"] <= 0:
        return []
    return [stability["iterations"] / stability["elapsed_us"]]


def _intervals(document, path):
    entries = document.get("intervals", [])
    series = []
    for entry in entries if isinstance(entries, list) else [None]:
        if not isinstance(entry, dict) or not all(_is_number(entry.get(key)) for key in ("time_s", "m_iterations_per_s")):
            raise InputError(f"{path}: intervals must be objects with time_s and m_iterations_per_s")
        series.append((float(entry["time_s"]), float(entry["m_iterations_per_s"])))
    return series


def _curve(document, path):
    scaling = document.get("scaling")
    if scaling is None:
        return []
    entries = scaling.get("points") if isinstance(scaling, dict) else None
    if not isinstance(entries, list):
        raise InputError(f"{path}: not a benchmark record (a scaling section without its points)")
    curve = []
    for entry in entries:
        if (not isinstance(entry, dict) or not isinstance(entry.get("workers"), int)
                or isinstance(entry.get("workers"), bool) or not isinstance(entry.get("verified"), bool)):
            raise InputError(f"{path}: scaling.points must be objects with workers and verified")
        rate = entry.get("m_iterations_per_s")
        if rate is not None and not (_is_number(rate) and rate >= 0):
            raise InputError(f"{path}: not a benchmark record (a scaling point's m_iterations_per_s is not a number)")
        # A point that miscounted or has no score is no point of the curve.
        if entry["verified"] and rate:
            curve.append((entry["workers"], float(rate)))
    return curve


def read_document(path):
    """The JSON document at path, of a schema_version this tool reads; InputError otherwise."""
    try:
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
    except OSError as error:
        raise InputError(f"{path}: cannot be read ({error.strerror})") from None
    except (ValueError, UnicodeDecodeError):
        raise InputError(f"{path}: not a benchmark record (not a JSON document)") from None
    except RecursionError:
        raise InputError(f"{path}: not a benchmark record (nested too deeply)") from None
    except MemoryError:
        raise InputError(f"{path}: too large to read in the memory this process may use") from None
    if not isinstance(document, dict) or "schema_version" not in document:
        raise InputError(f"{path}: not a benchmark record (no schema_version)")
    version = document["schema_version"]
    if version not in READ_SCHEMA_VERSIONS or isinstance(version, bool):
        known = ", ".join(str(v) for v in READ_SCHEMA_VERSIONS[:-1]) + f" and {READ_SCHEMA_VERSIONS[-1]}"
        raise InputError(f"{path}: schema_version {json.dumps(version)} is not one this tool reads (it reads {known})")
    return document


def read_record(path):
    document = read_document(path)
    # Version 4's record of a refused command line has no workers to read, only its reason.
    if document.get("workers") is None and document.get("exit_code") == 2 and isinstance(document.get("reason"), str):
        raise InputError(f"{path}: no run (the command line was refused: {document['reason']})")
    program = _field(document, "program", str, path)
    kernel = _field(document, "kernel", str, path)
    _field(document, "workers", int, path)
    _field(document, "realtime", bool, path)
    _field(document, "conditions", dict, path)
    runs = _field(document, "runs", list, path)
    _check_read_fields(document, path)
    if "stability" in document:
        scores, count = _stability_score(document, path), 1
    else:
        scores, count = [score for score in (_verified_score(run, path) for run in runs) if score is not None], len(runs)
    if not scores:
        raise InputError(f"{path}: no verified run (of {count})")
    return Record(path, document, program, kernel, [float(s) for s in scores], count, _intervals(document, path),
                  _curve(document, path))


def read_side(path):
    """A file is one record; a folder is every .json file in it, oldest first."""
    if not os.path.isdir(path):
        return Side(path, [read_record(path)])
    try:
        names = sorted(name for name in os.listdir(path) if name.endswith(".json"))
    except OSError as error:
        raise InputError(f"{path}: cannot be read ({error.strerror})") from None
    files = [os.path.join(path, name) for name in names if os.path.isfile(os.path.join(path, name))]
    if not files:
        raise InputError(f"{path}: no record in this folder (no .json file)")
    records = [read_record(file) for file in files]
    records.sort(key=lambda record: str(record.document.get("utc_time", "")))
    return Side(path, records)
