"""The picture: per program and kernel, each side's scores as points over its box; below, the
rate over time of every record that holds a series, where a clock or thermal drop shows."""

import os

import matplotlib

matplotlib.use("Agg")
from matplotlib.figure import Figure  # noqa: E402

from .text_output import UNIT  # noqa: E402

# Points in colours that nothing else in the picture uses, so that a reader (or a test) can
# tell them from the boxes; the boxes are black.
POINT_COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#e377c2", "#17becf"]
SUFFIXES = (".svg", ".png")


def _panels(comparison):
    panels = {}
    for pair in comparison.pairs:
        sides = panels.setdefault((pair.program, pair.kernel), {pair.base.label: pair.base})
        sides[pair.new.label] = pair.new
    return panels


def _tick_labels(labels):
    # File names fit under a box; whole paths only where two file names are the same.
    names = [os.path.basename(label.rstrip("/")) or label for label in labels]
    return names if len(set(names)) == len(names) else labels


def _boxes(axes, title, sides, labels):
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
    axes.set_xticks(range(1, len(figures) + 1), _tick_labels([f.label for f in figures]))
    axes.set_title(title, fontsize="medium")
    axes.set_ylabel(UNIT)


def write(comparison, path):
    panels = _panels(comparison)
    series = [(f.label, record, points) for sides in panels.values() for f in sides.values()
              for record, points in f.intervals]
    rows = 2 if series else 1
    # About two inches a box keeps eleven points apart at 100 dots an inch.
    widths = [len(sides) for sides in panels.values()]
    figure = Figure(figsize=(1.0 * len(panels) + 2.0 * sum(widths), 4.2 * rows), layout="constrained")
    grid = figure.add_gridspec(rows, len(panels), width_ratios=widths)
    for column, ((program, kernel), sides) in enumerate(panels.items()):
        _boxes(figure.add_subplot(grid[0, column]), f"{program} ({kernel})", sides, comparison.labels)
    if series:
        axes = figure.add_subplot(grid[1, :])
        for index, (label, record, points) in enumerate(series):
            axes.plot([t for t, _ in points], [r for _, r in points], marker=".", label=os.path.basename(record),
                      color=POINT_COLOURS[comparison.labels.index(label) % len(POINT_COLOURS)],
                      gid=f"series-{index}")
        axes.set_xlabel("time since start [s]")
        axes.set_ylabel(UNIT)
        axes.legend(fontsize="small")
    matplotlib.rcParams["svg.hashsalt"] = "compare"
    figure.savefig(path, metadata={"Date": None} if path.endswith(".svg") else None, dpi=100)
