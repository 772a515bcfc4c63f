"""tools/compare on series far longer than --runs makes: the bootstrap works through its
resamples in bounded chunks, drawn as SciPy draws them, so the interval stays SciPy's."""

import json
import os
import resource
import subprocess
import sys
import time

import numpy as np
import pytest
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
TOOL = os.path.join(TOOLS, "compare")

sys.path.insert(0, TOOLS)
from compare_records import statistics  # noqa: E402


def scipys_interval(base, new):
    result = stats.bootstrap((new, base), lambda n, b, axis=-1: np.median(n, axis=axis) / np.median(b, axis=axis),
                             vectorized=True, paired=False, n_resamples=statistics.BOOTSTRAP_RESAMPLES,
                             confidence_level=statistics.CONFIDENCE, method="percentile",
                             random_state=np.random.default_rng(statistics.BOOTSTRAP_SEED))
    return result.confidence_interval.low, result.confidence_interval.high


# Odd and even sides, scores rounded so that they tie, and chunks of one resample, of some and of all.
@pytest.mark.parametrize("base_runs, new_runs, chunk_scores", [
    (11, 10, 1 << 16), (301, 300, 1000), (300, 301, 1), (40, 9, 64),
])
def test_the_interval_in_chunks_is_scipys_to_the_bit(monkeypatch, base_runs, new_runs, chunk_scores):
    monkeypatch.setattr(statistics, "CHUNK_SCORES", chunk_scores)
    rng = np.random.default_rng(base_runs + new_runs)
    base = [float(s) for s in np.round(rng.normal(15000, 300, base_runs), -2)]
    new = [float(s) for s in np.round(rng.normal(15100, 300, new_runs), -2)]
    assert len(set(base)) < base_runs
    difference = statistics.difference(base, new)
    assert (difference.low, difference.high) == scipys_interval(base, new)


def long_record(path, scores):
    with open(os.path.join(HERE, "records", "sse2-a.json"), encoding="utf-8") as file:
        document = json.load(file)
    run = document["runs"][0]
    document["runs"] = [dict(run, m_iterations_per_s=float(score)) for score in scores]
    path.write_text(json.dumps(document))
    return str(path)


def limit_address_space():
    # Under the limit at which the whole bootstrap at once ran out of memory.
    resource.setrlimit(resource.RLIMIT_AS, (1536 << 20, 1536 << 20))


def test_ten_thousand_runs_a_side_in_bounded_time_and_memory(tmp_path):
    rng = np.random.default_rng(7)
    base = long_record(tmp_path / "base.json", rng.normal(15000, 300, 10_000))
    new = long_record(tmp_path / "new.json", rng.normal(15060, 300, 10_000))
    with open(tmp_path / "out.txt", "w") as out, open(tmp_path / "err.txt", "w") as err:
        start = time.monotonic()
        child = subprocess.Popen([TOOL, base, new, "--json", "out.json"], cwd=tmp_path, stdout=out, stderr=err,
                                 preexec_fn=limit_address_space)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - start
    seconds, megabytes = usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024
    print(f"10,000 runs a side: {seconds:.2f} s of processor time ({wall:.2f} s wall), {megabytes:.0f} MB at most")
    assert (child.returncode, (tmp_path / "err.txt").read_text()) == (0, "")
    assert megabytes < 200
    # About 1.5 s on 15 processors shared with other builds (2 s at the busiest): the bound leaves
    # room for a busier machine, and the bootstrap at once took 14 s and 2.4 GB.
    assert seconds < 3.0
    (pair,) = json.loads((tmp_path / "out.json").read_text())["pairs"]
    assert (pair["base"]["runs"], pair["new"]["runs"]) == (10_000, 10_000)
    assert pair["interval"][0] < pair["ratio"] < pair["interval"][1]
