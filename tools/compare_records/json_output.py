"""The comparison itself as a JSON document, for scripts that act on a verdict."""

from dataclasses import asdict

from . import statistics

COMPARISON_VERSION = 1


def _figures(figures):
    return {"label": figures.label, **asdict(figures.summary), "scores": figures.scores,
            "standard_score": figures.not_standard is None, "not_standard": figures.not_standard}


def document(comparison):
    return {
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
        } for pair in comparison.pairs],
        "not_compared": comparison.unmatched,
        "conditions_that_differ": [{"name": line.name, "values": dict(line.values)} for line in comparison.conditions],
        "warnings": comparison.warnings,
    }
