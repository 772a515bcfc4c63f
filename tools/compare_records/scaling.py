"""Two sides' scaling curves (records of --scaling) point by point: at each worker count either
side measured, each side's M iterations/s, its efficiency (its speed-up over its own one-worker
point, divided by the workers) and NEW's rate over BASE's."""

import statistics as stats
from dataclasses import dataclass


@dataclass
class CurvePoint:
    workers: int
    base: float | None          # M iterations/s; None where that side has no such point
    new: float | None
    base_efficiency: float | None
    new_efficiency: float | None

    @property
    def ratio(self):
        return self.new / self.base if self.base and self.new is not None else None


def side_curve(records):
    """Per worker count, the median over the side's records of their points' rates."""
    rates = {}
    for record in records:
        for workers, rate in record.curve:
            rates.setdefault(workers, []).append(rate)
    return {workers: stats.median(values) for workers, values in sorted(rates.items())}


def _efficiency(curve, workers):
    one = curve.get(1)
    return curve[workers] / (one * workers) if one and workers in curve else None


def points(base_curve, new_curve):
    """Every count of either curve, ascending; empty when neither side has a curve."""
    counts = sorted(base_curve.keys() | new_curve.keys())
    return [CurvePoint(w, base_curve.get(w), new_curve.get(w), _efficiency(base_curve, w), _efficiency(new_curve, w))
            for w in counts]
