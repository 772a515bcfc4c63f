"""The picture: per program and kernel, each side's scores as points over its box under the
verdict; below, the rate over time of every record that holds a series, where a clock or
thermal drop shows; last, what the records' programs warned of."""

import os
import textwrap

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402

from . import statistics  # noqa: E402
from .comparison import qualification  # noqa: E402
from .text_output import UNIT, difference_line, warning_text  # noqa: E402

# Points in colours that nothing else in the picture uses, so that a reader (or a test) can
# tell them from the boxes; the boxes and the text are black.
POINT_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#e377c2", "#17becf"]
SUFFIXES = (".svg", ".png")
# The axes start at zero, so a gap between the boxes looks as large as it is.
AXIS_LABEL = f"{UNIT}, higher is better"
TEXT_SIZE = 9
CHARACTERS_PER_INCH = 15    # of TEXT_SIZE text, for wrapping
MARGIN = 1.0                # inches beside an axes: its tick labels and the axis label


def _panels(comparison):
    panels = {}
    for pair in comparison.pairs:
        panels.setdefault((pair.program, pair.kernel), []).append(pair)
    return panels


def _sides(pairs):
    sides = {pairs[0].base.label: pairs[0].base}
    for pair in pairs:
        sides[pair.new.label] = pair.new
    return sides


def _names(paths):
    """The paths as given, less the leading folders that all of them share: the sides are named
    as in the text, and two records of one name in different folders stay apart."""
    split = [path.split("/") for path in paths]
    shared = 0
    # A folder given as "x/" keeps its name: something is left of every path.
    while (all("".join(parts[shared + 1:]) for parts in split)
           and len({parts[shared] for parts in split}) == 1):
        shared += 1
    prefix = "/".join(split[0][:shared]) + "/" if shared else ""
    return {path: "/".join(parts[shared:]) for path, parts in zip(paths, split)}, prefix


def _wrap_path(name, width):
    # At the folder separators, so that a long name still reads as a path.
    parts = name.split("/")
    lines, current = [], parts[0]
    for part in parts[1:]:
        if len(current) + 1 + len(part) > width:
            lines.append(current + "/")
            current = part
        else:
            current += "/" + part
    return "\n".join(lines + [current])


def _wrap(lines, width):
    return "\n".join(textwrap.fill(line, width, subsequent_indent="  ", break_on_hyphens=False) for line in lines)


def _heading(program, kernel, pairs, shown, width):
    lines = []
    for pair in pairs:
        base, new = shown[pair.base.label], shown[pair.new.label]
        lines.append(statistics.verdict(base, new, pair.base.summary.runs, pair.new.summary.runs, pair.difference))
        lines.append(difference_line(pair, base, new))
        if pair.qualification:
            marked = list(dict.fromkeys(shown[w.record] for w in pair.warnings if w.not_comparable))
            lines.append(qualification(marked))
    return f"{program} ({kernel} kernel)\n" + _wrap(lines, width)


def _named(axes, gid):
    # Ids in an SVG, by which a reader (or a test) finds the axes, its frame and its label.
    axes.set_gid(gid)
    axes.patch.set_gid(f"{gid}-frame")
    axes.yaxis.label.set_gid(f"{gid}-label")


def _boxes(axes, sides, labels, shown, width):
    figures = list(sides.values())
    axes.boxplot([f.scores for f in figures], widths=0.7, showfliers=False, zorder=1,
                 medianprops={"color": "black"}, boxprops={"color": "black"},
                 whiskerprops={"color": "black"}, capprops={"color": "black"})
    for position, f in enumerate(figures, start=1):
        n = len(f.scores)
        # Across the box in run order, so that a drift through the series shows as a slope.
        xs = [position + (0.6 * i / (n - 1) - 0.3 if n > 1 else 0.0) for i in range(n)]
        colour = POINT_COLOURS[labels.index(f.label) % len(POINT_COLOURS)]
        axes.scatter(xs, f.scores, s=30, color=colour, edgecolors="none", zorder=3,
                     gid=f"points-{labels.index(f.label)}")
    axes.set_xticks(range(1, len(figures) + 1), [_wrap_path(shown[f.label], width) for f in figures])
    axes.set_ylim(bottom=0)
    axes.set_ylabel(AXIS_LABEL)


def _curves(axes, pairs, labels, shown):
    """Each side's scaling curve: M iterations/s over the workers, from zero."""
    drawn = {}
    for pair in pairs:
        for label, rate in ((pair.base.label, "base"), (pair.new.label, "new")):
            points = [(p.workers, getattr(p, rate)) for p in pair.curve if getattr(p, rate) is not None]
            if points and label not in drawn:
                drawn[label] = points
    for label, points in drawn.items():
        index = labels.index(label)
        axes.plot([w for w, _ in points], [r for _, r in points], marker="o",
                  color=POINT_COLOURS[index % len(POINT_COLOURS)], label=shown[label], gid=f"curve-{index}")
    axes.set_xlabel("workers")
    axes.set_xlim(left=0)
    axes.set_ylim(bottom=0)
    axes.set_ylabel(AXIS_LABEL)
    axes.legend(fontsize="small")


def write(comparison, path):
    panels = _panels(comparison)
    series = [(f.label, record, points) for pairs in panels.values() for f in _sides(pairs).values()
              for record, points in f.intervals]
    said = list(dict.fromkeys(w for pair in comparison.pairs for w in pair.warnings))
    paths = comparison.labels + [record for _, record, _ in series] + [w.record for w in said]
    shown, prefix = _names(list(dict.fromkeys(paths)))

    # About two inches a box keeps eleven points apart at 100 dots an inch.
    widths = [len(_sides(pairs)) for pairs in panels.values()]
    width = max(6.4, 1.0 * len(panels) + 2.0 * sum(widths))
    headings = [_heading(program, kernel, pairs, shown,
                         int((width * boxes / sum(widths) - MARGIN) * CHARACTERS_PER_INCH))
                for ((program, kernel), pairs), boxes in zip(panels.items(), widths)]
    notes = []
    if said:
        # The title already qualifies the verdict; the note only lists what the records say.
        notes = ["the records say:"] + [warning_text(w, shown[w.record]) for w in said]
    if prefix:
        notes.append(f"the paths are under {prefix}")
    notes = _wrap(notes, int((width - MARGIN) * CHARACTERS_PER_INCH)) if notes else ""

    line = TEXT_SIZE * 1.25 / 72
    top = 3.6 + line * max(heading.count("\n") + 1 for heading in headings)
    curved = any(pair.curve for pairs in panels.values() for pair in pairs)
    heights = ([top] + ([3.6] if curved else []) + ([3.6] if series else [])
               + ([line * (notes.count("\n") + 1) + 0.2] if notes else []))
    figure = Figure(figsize=(width, sum(heights)), layout="constrained")
    grid = figure.add_gridspec(len(heights), len(panels), width_ratios=widths, height_ratios=heights)
    for column, (pairs, heading) in enumerate(zip(panels.values(), headings)):
        axes = figure.add_subplot(grid[0, column])
        _named(axes, f"scores-{column}")
        _boxes(axes, _sides(pairs), comparison.labels, shown, int(2.0 * CHARACTERS_PER_INCH))
        axes.set_title(heading, fontsize=TEXT_SIZE, loc="left", gid=f"verdict-{column}")
    if curved:
        for column, pairs in enumerate(panels.values()):
            axes = figure.add_subplot(grid[1, column])
            _named(axes, f"curves-{column}")
            if any(pair.curve for pair in pairs):
                _curves(axes, pairs, comparison.labels, shown)
            else:
                axes.set_axis_off()
    if series:
        axes = figure.add_subplot(grid[2 if curved else 1, :])
        _named(axes, "series")
        for index, (label, record, points) in enumerate(series):
            axes.plot([t for t, _ in points], [r for _, r in points], marker=".", label=shown[record],
                      color=POINT_COLOURS[comparison.labels.index(label) % len(POINT_COLOURS)],
                      gid=f"series-{index}")
        axes.set_xlabel("time since start [s]")
        axes.set_ylim(bottom=0)
        axes.set_ylabel(AXIS_LABEL)
        axes.legend(fontsize="small")
    if notes:
        axes = figure.add_subplot(grid[-1, :])
        axes.set_axis_off()
        axes.text(0, 1, notes, fontsize=TEXT_SIZE, va="top", ha="left", transform=axes.transAxes, gid="warnings")
    # Text as text in an SVG, so that it can be searched and read back.
    with matplotlib.rc_context({"svg.hashsalt": "compare", "svg.fonttype": "none"}):
        figure.savefig(path, metadata={"Date": None} if path.endswith(".svg") else None, dpi=100)
