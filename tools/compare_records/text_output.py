"""The comparison as a table on the terminal and as Markdown to paste into an issue or report."""

import math
import re

from . import statistics

UNIT = "M iterations/s"


def _range(summary, dash="-"):
    return f"{statistics.number_text(summary.minimum)} {dash} {statistics.number_text(summary.maximum)}"


def _spread(summary):
    spread = summary.spread_percent
    return f"{spread:.1f} %" if math.isfinite(spread) else statistics.number_text(spread)


def difference_line(pair, base=None, new=None):
    diff, number = pair.difference, statistics.number_text
    if diff.low is None:
        interval = "no interval with a single run"
    elif not (math.isfinite(diff.low) and math.isfinite(diff.high)):
        interval = "no interval: the resamples' ratios are too large to show"
    else:
        interval = f"95 % interval {number(diff.low)} to {number(diff.high)}"
    return (f"{new or pair.new.label} / {base or pair.base.label}: {number(diff.ratio)} ({interval}); "
            f"Mann-Whitney U {statistics.p_text(diff.p_value)}")


def warning_text(warning, name=None):
    """A record's warning as a reader is shown it: named by the record, without the program's name."""
    text = re.sub(r"^[^\s:]+: (?=(?:warning|note): )", "", warning.text)
    return f"{name or warning.record}: {text}"


def warnings_head(pair):
    return f"{pair.qualification}:" if pair.qualification else "the records say:"


def _rate(value):
    return statistics.number_text(value) if value is not None else "-"


def _share(value):
    return f"{value:.2f}" if value is not None else "-"


def curve_rows(pair):
    """The curves point by point: a heading row, then one row a worker count."""
    head = ("workers", pair.base.label, "efficiency", pair.new.label, "efficiency", "NEW / BASE")
    rows = [(str(p.workers), _rate(p.base), _share(p.base_efficiency), _rate(p.new), _share(p.new_efficiency),
             statistics.number_text(p.ratio) if p.ratio is not None else "-") for p in pair.curve]
    return head, rows


CURVE_HEADING = f"scaling curves, point by point ({UNIT}; efficiency: the speed-up over one worker ÷ the workers):"


def _title(pair):
    return f"{pair.program} ({pair.kernel} kernel)"


def _footer(comparison):
    lines = []
    if comparison.pairs:
        lines.append(f"interval: {statistics.INTERVAL_METHOD}")
    lines += comparison.unmatched
    return lines


def terminal(comparison):
    out = []
    for pair in comparison.pairs:
        rows = [(f.label, str(f.summary.runs), statistics.number_text(f.summary.median), _range(f.summary),
                 _spread(f.summary), f.not_standard or "") for f in (pair.base, pair.new)]
        head = ("", "runs", f"median {UNIT}", "min - max", "spread", "")
        widths = [max(len(row[i]) for row in rows + [head]) for i in range(len(head))]
        align = ["<", ">", ">", ">", ">", "<"]
        out.append(_title(pair))
        for row in [head] + rows:
            out.append("  ".join(f"{cell:{a}{w}}" for cell, a, w in zip(row, align, widths)).rstrip())
        out.append(difference_line(pair))
        out.append(pair.verdict)
        if pair.warnings:
            out.append(warnings_head(pair))
            out += [f"  {warning_text(warning)}" for warning in pair.warnings]
        if pair.curve:
            head, rows = curve_rows(pair)
            widths = [max(len(row[i]) for row in rows + [head]) for i in range(len(head))]
            out.append(CURVE_HEADING)
            for row in [head] + rows:
                out.append("  " + "  ".join(f"{cell:>{w}}" for cell, w in zip(row, widths)))
        out.append("")
    if comparison.conditions:
        out.append("conditions that differ:")
        for line in comparison.conditions:
            out.append(f"  {line.name}: " + "; ".join(f"{text} ({label})" for label, text in line.values))
        out.append("")
    out += _footer(comparison)
    return "\n".join(out).rstrip("\n") + "\n"


def _cell(text):
    return text.replace("|", "\\|")


def _inline(text):
    return re.sub(r"([\\`*_\[\]<>|])", r"\\\1", text)


def markdown(comparison):
    out = []
    for pair in comparison.pairs:
        out.append(f"### {_title(pair)}")
        out.append("")
        out.append(f"| record | runs | median {UNIT} | min – max | spread | |")
        out.append("|---|---:|---:|---:|---:|---|")
        for f in (pair.base, pair.new):
            s = f.summary
            out.append(f"| {_cell(f.label)} | {s.runs} | {statistics.number_text(s.median)} | {_range(s, '–')} "
                       f"| {_spread(s)} | {f.not_standard or ''} |")
        out.append("")
        out.append(difference_line(pair))
        out.append("")
        out.append(f"**{pair.verdict}**")
        out.append("")
        if pair.warnings:
            out.append(_inline(warnings_head(pair)))
            out.append("")
            out += [f"- {_inline(warning_text(warning))}" for warning in pair.warnings]
            out.append("")
        if pair.curve:
            head, rows = curve_rows(pair)
            out.append(_inline(CURVE_HEADING))
            out.append("")
            out.append("| " + " | ".join(_cell(cell) for cell in head) + " |")
            out.append("|" + "---:|" * len(head))
            out += ["| " + " | ".join(row) + " |" for row in rows]
            out.append("")
    if comparison.conditions:
        out.append("Conditions that differ:")
        out.append("")
        for line in comparison.conditions:
            out.append(f"- {line.name}: " + "; ".join(f"{_cell(text)} ({_cell(label)})" for label, text in line.values))
        out.append("")
    out += [f"{line}  " for line in _footer(comparison)]
    return "\n".join(out).rstrip("\n") + "\n"
