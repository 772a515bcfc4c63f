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


# The bootstrap draws its resamples a bounded number of scores at a time: every side's
# resamples at once would take resamples x runs x 8 bytes per side (800 MB at 10,000 runs).
CHUNK_SCORES = 1 << 16


def _median(values):
    return float(np.median(values))


def _resampled_medians(scores, rng):
    """The median of each of BOOTSTRAP_RESAMPLES resamples of scores, drawn from rng as SciPy's
    bootstrap draws them (one resamples x runs array of indices per side), in chunks of rows."""
    n = len(scores)
    order = np.argsort(scores, kind="stable")
    ordered = np.asarray(scores, dtype=float)[order]
    rank = np.empty(n, dtype=np.intp)
    rank[order] = np.arange(n)
    # The k-th smallest score of a resample is ordered[j] for the first rank j at which the
    # resample's running count of ranks reaches k + 1: one count and one cumulative sum per chunk
    # instead of a partial sort of every resample.
    middle = np.array([(n - 1) // 2, n // 2])
    rows = max(1, CHUNK_SCORES // n)
    medians = np.empty(BOOTSTRAP_RESAMPLES)
    for start in range(0, BOOTSTRAP_RESAMPLES, rows):
        count = min(rows, BOOTSTRAP_RESAMPLES - start)
        ranks = rank[rng.integers(0, n, (count, n))]
        offsets = np.arange(count) * n
        ranks += offsets[:, None]
        running = np.cumsum(np.bincount(ranks.ravel(), minlength=count * n))
        at = np.searchsorted(running, (offsets[:, None] + middle + 1).ravel()).reshape(count, 2) - offsets[:, None]
        low, high = ordered[at[:, 0]], ordered[at[:, 1]]
        # As NumPy's median: the middle score, or the mean of the two middle ones.
        medians[start:start + count] = low if n % 2 else (low + high) / 2
    return medians


def _interval(base, new):
    rng = np.random.default_rng(BOOTSTRAP_SEED)
    # SciPy draws NEW's resamples first, then BASE's, from the one generator.
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        ratios = _resampled_medians(new, rng) / _resampled_medians(base, rng)
        alpha = (1 - CONFIDENCE) / 2
        low, high = np.percentile(ratios, alpha * 100), np.percentile(ratios, (1 - alpha) * 100)
    return float(low), float(high)


def difference(base, new):
    low = high = None
    if len(base) > 1 and len(new) > 1:
        low, high = _interval(base, new)
    if len(set(base) | set(new)) == 1:
        p_value = 1.0  # every score equal: the test's variance is zero and it has nothing to say
    else:
        p_value = float(stats.mannwhitneyu(new, base, alternative="two-sided").pvalue)
    # Scores are above zero; a ratio too large for a float is inf, which the outputs say in words.
    return Difference(_median(new) / _median(base), low, high, p_value)


def number_text(value):
    """A score or a ratio: three decimals, as the programs print scores; far from 1 in significant
    digits, and past the largest float in words."""
    if not math.isfinite(value):
        return "too large to show"
    return f"{value:.3f}" if value == 0 or 1e-3 <= abs(value) < 1e12 else f"{value:.4g}"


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
    counts = f"({p_text(diff.p_value)}, {new_runs} and {base_runs} runs)"
    if not math.isfinite(diff.ratio):
        # Scores of 1e300 against 1e-300: a ratio past the largest float.
        return f"{new_label} is {way} than {base_label} by a ratio too large to show {counts}"
    return f"{new_label} is {abs(diff.ratio - 1) * 100:.1f} % {way} than {base_label} {counts}"
