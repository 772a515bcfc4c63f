"""The comparison every output shows: each program and kernel that BASE shares with another
side, the conditions that differ and the warnings, built once from the sides read."""

from dataclasses import dataclass

from . import conditions, scaling, statistics


@dataclass
class Figures:
    label: str
    summary: statistics.Summary
    scores: list
    not_standard: str | None   # why the score is not the standard one, when it is not
    intervals: list            # (record path, [(seconds, M iterations/s)]) for records with a series
    curve: dict                # workers -> M iterations/s of the side's --scaling records; empty without


@dataclass(frozen=True)
class RecordWarning:
    record: str               # the record's path, which names it in every output
    side: str                 # the label of its side
    text: str                 # as the record holds it, the program's name first
    not_comparable: bool      # the program said the record's scores are not comparable


@dataclass
class Pair:
    program: str
    kernel: str
    base: Figures
    new: Figures
    difference: statistics.Difference
    verdict: str
    warnings: list            # RecordWarning, of BASE's records, then NEW's
    qualification: str | None # "but X says its scores are not comparable", when a record does
    curve: list               # scaling.CurvePoint at each count of either side's curve; empty without


@dataclass
class Comparison:
    labels: list
    pairs: list
    unmatched: list            # lines for programs and kernels that only one side holds
    conditions: list           # conditions.ConditionLine
    warnings: list


def _groups(side):
    groups = {}
    for record in side.records:
        groups.setdefault((record.program, record.kernel), []).append(record)
    return groups


def _not_standard(records):
    odd = [record for record in records if not record.document.get("standard_score", record.document["workers"] == 16)]
    if not odd:
        return None
    workers = sorted({record.document["workers"] for record in odd})
    counts = [str(w) for w in workers if w != 16]
    return "not the standard score" + (f" ({', '.join(counts)} workers)" if counts else "")


def _figures(label, records):
    scores = [score for record in records for score in record.scores]
    series = [(record.path, record.intervals) for record in records if record.intervals]
    return Figures(label, statistics.summarise(scores), scores, _not_standard(records), series,
                   scaling.side_curve(records))


def _record_warnings(label, records):
    return [RecordWarning(record.path, label, text, "not comparable" in text)
            for record in records for text in record.document.get("warnings") or []]


def _names(paths):
    if len(paths) > 3:
        return f"{', '.join(paths[:2])} and {len(paths) - 2} more records"
    return paths[0] if len(paths) == 1 else f"{', '.join(paths[:-1])} and {paths[-1]}"


def qualification(paths):
    """The words that qualify a verdict on records whose programs said they are not comparable."""
    if not paths:
        return None
    says = "says its" if len(paths) == 1 else "say their"
    return f"but {_names(paths)} {says} scores are not comparable"


def _unmatched(key, holder, other):
    return f"{key[0]} ({key[1]}) is in {holder.label}, not in {other.label}; not compared"


def compare(sides):
    base, others = sides[0], sides[1:]
    base_groups = _groups(base)
    pairs, unmatched = [], set()
    for other in others:
        other_groups = _groups(other)
        for key in base_groups.keys() - other_groups.keys():
            unmatched.add(_unmatched(key, base, other))
        for key in other_groups.keys() - base_groups.keys():
            unmatched.add(_unmatched(key, other, base))
        for key in sorted(base_groups.keys() & other_groups.keys()):
            old, new = _figures(base.label, base_groups[key]), _figures(other.label, other_groups[key])
            diff = statistics.difference(old.scores, new.scores)
            verdict = statistics.verdict(base.label, other.label, old.summary.runs, new.summary.runs, diff)
            said = _record_warnings(base.label, base_groups[key]) + _record_warnings(other.label, other_groups[key])
            marked = list(dict.fromkeys(w.record for w in said if w.not_comparable))
            pairs.append(Pair(key[0], key[1], old, new, diff, verdict, said, qualification(marked),
                              scaling.points(old.curve, new.curve)))
    warnings = []
    for side in sides:
        left_out = sum(record.unverified for record in side.records)
        if left_out:
            total = sum(record.runs for record in side.records)
            warnings.append(f"{side.label}: {left_out} of {total} runs not verified, left out of the statistics")
    return Comparison([side.label for side in sides], pairs, sorted(unmatched), conditions.differing(sides), warnings)
