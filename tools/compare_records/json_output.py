"""The comparison itself as a JSON document, for scripts that act on a verdict."""

import math
from dataclasses import asdict

from . import statistics

# 2: each pair's comparable, qualification and record_warnings; the records' warnings in warnings.
COMPARISON_VERSION = 2


def _figures(figures):
    return {"label": figures.label, **asdict(figures.summary), "scores": figures.scores,
            "standard_score": figures.not_standard is None, "not_standard": figures.not_standard}


def _finite(value):
    """JSON has no inf or NaN: a figure too large for a float is null, as one not known."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {key: _finite(item) for key, item in value.items()}
    if isinstance(value, list):
        return [_finite(item) for item in value]
    return value


def _said(comparison):
    """The tool's own warnings, then each record's, named by the record."""
    said = {warning.record + ": " + warning.text: None for pair in comparison.pairs for warning in pair.warnings}
    return comparison.warnings + list(said)


def document(comparison):
    return _finite({
        "comparison_version": COMPARISON_VERSION,
        "unit": "M iterations/s",
        "sides": comparison.labels,
        "interval_method": statistics.INTERVAL_METHOD,
        "confidence": statistics.CONFIDENCE,
        "significance": statistics.SIGNIFICANCE,
        "fewest_runs": statistics.FEWEST_RUNS,
        "pairs": [{
            "program": pair.program,
            "kernel": pair.kernel,
            "base": _figures(pair.base),
            "new": _figures(pair.new),
            "ratio": pair.difference.ratio,
            "interval": [pair.difference.low, pair.difference.high],
            "p_value": pair.difference.p_value,
            "verdict": pair.verdict,
            "comparable": pair.qualification is None,
            "qualification": pair.qualification,
            "record_warnings": [{"record": w.record, "side": w.side, "warning": w.text,
                                 "not_comparable": w.not_comparable} for w in pair.warnings],
            "scaling": [{**asdict(point), "ratio": point.ratio} for point in pair.curve],
        } for pair in comparison.pairs],
        "not_compared": comparison.unmatched,
        "conditions_that_differ": [{"name": line.name, "values": dict(line.values)} for line in comparison.conditions],
        "warnings": _said(comparison),
    })
