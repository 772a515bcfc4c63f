"""The figures of one side and the difference between two: medians, a bootstrap interval for
the ratio of medians, the Mann-Whitney U test and the verdict a reader is given."""

import math
from dataclasses import dataclass

import numpy as np
from scipy import stats

CONFIDENCE = 0.95
SIGNIFICANCE = 0.05
BOOTSTRAP_RESAMPLES = 10_000
BOOTSTRAP_SEED = 1
# Below this many runs on either side a difference of a few per cent cannot be told from the
# run-to-run spread of a shared machine.
FEWEST_RUNS = 9

INTERVAL_METHOD = (f"percentile bootstrap of the ratio of medians, {BOOTSTRAP_RESAMPLES} resamples "
                   f"of each side, seed {BOOTSTRAP_SEED}")


@dataclass
class Summary:
    runs: int
    median: float
    minimum: float
    maximum: float
    spread_percent: float     # (max - min) / median, as the programs give it


@dataclass
class Difference:
    ratio: float              # NEW's median over BASE's: above 1 is faster
    low: float | None         # the interval; none when a side has a single run
    high: float | None
    p_value: float


def summarise(scores):
    median = float(np.median(scores))
    return Summary(len(scores), median, min(scores), max(scores), (max(scores) - min(scores)) / median * 100)


def _ratio_of_medians(new, base, axis=-1):
    return np.median(new, axis=axis) / np.median(base, axis=axis)


def difference(base, new):
    low = high = None
    if len(base) > 1 and len(new) > 1:
        interval = stats.bootstrap((new, base), _ratio_of_medians, vectorized=True, paired=False,
                                   n_resamples=BOOTSTRAP_RESAMPLES, confidence_level=CONFIDENCE,
                                   method="percentile", random_state=np.random.default_rng(BOOTSTRAP_SEED))
        low, high = float(interval.confidence_interval.low), float(interval.confidence_interval.high)
    if len(set(base) | set(new)) == 1:
        p_value = 1.0  # every score equal: the test's variance is zero and it has nothing to say
    else:
        p_value = float(stats.mannwhitneyu(new, base, alternative="two-sided").pvalue)
    return Difference(float(_ratio_of_medians(new, base)), low, high, p_value)


def p_text(p_value):
    if p_value < 0.001:
        return "p < 0.001"
    text = f"{p_value:.2g}"
    if p_value < SIGNIFICANCE <= float(text):
        text = f"{p_value:.3g}"
    return f"p = {text}"


def verdict(base_label, new_label, base_runs, new_runs, diff):
    if min(base_runs, new_runs) < FEWEST_RUNS:
        return f"too few runs to tell: {base_runs} and {new_runs}; use --runs {FEWEST_RUNS} or more"
    if diff.p_value >= SIGNIFICANCE or math.isnan(diff.p_value):
        return f"no difference shown ({p_text(diff.p_value)})"
    way = "faster" if diff.ratio >= 1 else "slower"
    return (f"{new_label} is {abs(diff.ratio - 1) * 100:.1f} % {way} than {base_label} "
            f"({p_text(diff.p_value)}, {new_runs} and {base_runs} runs)")
