"""tools/compare --plot on one stability record: what the picture shows, read back from the
Matplotlib figure it builds."""

import copy
import json
import os
import subprocess
import sys

import pytest
from matplotlib import collections, lines, patches

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
TOOL = os.path.join(TOOLS, "compare")
RECORDS = os.path.join(HERE, "records")

sys.path.insert(0, TOOLS)
from compare_records import run_plot  # noqa: E402


def readings(khz, celsius):
    """Processors 4, 2 and 9; processor 2 the hottest and fastest, so that the processor under test
    is told from the highest."""
    return [{"processor": 4, "khz": khz and khz, "celsius": celsius and celsius},
            {"processor": 2, "khz": khz and khz + 500_000, "celsius": celsius and celsius + 10},
            {"processor": 9, "khz": khz and khz - 100_000, "celsius": celsius and celsius - 1}]


def per_core_run(khz=3_000_000, celsius=60.0):
    """Three turns, the last never ended (the machine stopped under processor 9); the second
    turn's kernel another; one miscount in full on processor 2 and one summary; interrupted."""
    intervals = [{"time_s": t, "m_iterations_per_s": rate, "processors": readings(khz, celsius), "passes": p,
                  "miscounts": m, "processor": under, "kernel": kernel}
                 for t, rate, p, m, under, kernel in [(5.0, 900.0, 2, 0, 4, "avx2"), (10.0, 850.0, 4, 1, 2, "sse2"),
                                                      (15.0, 950.0, 6, 3, 9, "avx2")]]
    return {
        "schema_version": 3, "program": "bench-stability", "kernel": "avx2", "intervals": intervals,
        "warnings": ["bench-stability: warning: the load average was 39.02 before a run"],
        "stability": {
            "options": {"per_core": [4, 2, 9], "workers": 1, "load": "light"}, "seed": 12,
            "ended": "interrupted", "elapsed_us": 17_500_000, "verdict": "miscounts on processors 2 only",
            "turns": [{"processor": 4, "kernel": "avx2", "begin_s": 0.0, "end_s": 6.0, "m_iterations_per_s": 910.0},
                      {"processor": 2, "kernel": "sse2", "begin_s": 6.01, "end_s": 12.0, "m_iterations_per_s": 840.0},
                      {"processor": 9, "kernel": "avx2", "begin_s": 12.02, "end_s": None, "m_iterations_per_s": None}],
            "miscounts": [{"processor": 2, "time_s": 7.5}],
            "further_miscounts": [{"processor": 2, "miscounts": 2, "first_time_s": 9.0, "last_time_s": 11.0}],
            "untested_processors": [9],
        },
    }


def by_gid(figure, gid):
    found = [artist for axes in figure.axes for artist in axes.get_children() if artist.get_gid() == gid]
    assert len(found) <= 1, gid
    return found[0] if found else None


def axes_named(figure, gid):
    found = [axes for axes in figure.axes if axes.get_gid() == gid]
    return found[0] if found else None


def span(artist):
    xs = [x for x, _ in artist.get_xy()] if isinstance(artist, patches.Polygon) else \
        [artist.get_x(), artist.get_x() + artist.get_width()]
    return min(xs), max(xs)


def texts(figure):
    return [t.get_text() for axes in figure.axes for t in axes.texts]


def test_turns_and_kernels_are_shaded_and_the_miscounts_and_stops_marked():
    figure = run_plot.figure(per_core_run(), "run.json")
    # Each turn over its own time, the one that never ended up to the run's end, and named.
    assert [span(by_gid(figure, f"turn-{i}")) for i in range(3)] == [
        pytest.approx((0.0, 6.0)), pytest.approx((6.01, 12.0)), pytest.approx((12.02, 17.5))]
    assert by_gid(figure, "turn-3") is None
    assert [by_gid(figure, f"turn-label-{i}").get_text() for i in range(3)] == ["4", "2", "9"]
    assert [by_gid(figure, f"turn-rate-{i}").get_segments()[0][0][1] for i in (0, 1)] == [910.0, 840.0]
    assert by_gid(figure, "turn-rate-2") is None, "a turn without a rate has no step"
    # The kernels in the strip above: a run of avx2, one of sse2, another of avx2.
    strip = axes_named(figure, "kernel-strip")
    shaded = [(c.get_gid(), span(c)) for c in strip.patches]
    assert shaded == [("kernel-avx2", pytest.approx((0.0, 6.0))), ("kernel-sse2", pytest.approx((6.01, 12.0))),
                      ("kernel-avx2", pytest.approx((12.02, 17.5)))]
    # Every miscount the record keeps, at its time; the stopped turn and the interrupted end.
    marks = by_gid(figure, "miscounts")
    assert isinstance(marks, collections.PathCollection)
    assert [x for x, _ in marks.get_offsets()] == [7.5, 9.0]
    assert "miscount (3 kept in the record)" in axes_named(figure, "rate-axes").get_legend_handles_labels()[1]
    assert span(by_gid(figure, "stop-turn-2")) == pytest.approx((12.02, 17.5))
    assert by_gid(figure, "stop-turn-1") is None
    assert by_gid(figure, "stop-end").get_xdata()[0] == pytest.approx(17.5)
    assert "the run interrupted" in axes_named(figure, "rate-axes").get_legend_handles_labels()[1]
    # The rate holds over each interval, from the start on.
    rate = by_gid(figure, "rate")
    assert list(rate.get_xdata()) == [0.0, 5.0, 10.0, 15.0] and list(rate.get_ydata()) == [900.0, 900.0, 850.0, 950.0]
    assert rate.get_drawstyle() == "steps-pre"
    title = figure._suptitle.get_text()
    assert "bench-stability" in title and "load light, seed 12" in title and "interrupted" in title
    assert "the record says: the load average was 39.02" in title
    assert any("not tested: processors 9" in text for text in texts(figure))


@pytest.mark.parametrize("khz, celsius, axes, note", [
    (3_000_000, 60.0, {"clock-axes", "temperature-axes"}, "the processor under test's"),
    (3_000_000, None, {"clock-axes"}, "no temperature: the machine exposed none"),
    (None, 60.0, {"temperature-axes"}, "no clock: the machine exposed none"),
    (None, None, set(), "no clock or temperature: the machine exposed neither"),
])
def test_clock_and_temperature_have_axes_of_their_own_where_known(khz, celsius, axes, note):
    figure = run_plot.figure(per_core_run(khz, celsius), "run.json")
    assert {a.get_gid() for a in figure.axes} - {"rate-axes", "kernel-strip"} == axes
    assert any(note in text for text in texts(figure)), texts(figure)
    # The processor under test's reading at each interval (4, 2, 9), not the highest (2's).
    if khz:
        assert list(by_gid(figure, "clock").get_ydata()) == pytest.approx([3.0, 3.5, 2.9])
        assert axes_named(figure, "clock-axes").get_ylabel() == "clock [GHz]"
    if celsius:
        assert list(by_gid(figure, "temperature").get_ydata()) == pytest.approx([60.0, 70.0, 59.0])


def test_the_mix_shades_each_kernels_time_within_the_turns():
    """bench-stability's record keeps when each kernel took over; the strip shows those times, each
    ending where the next kernel or its processor's turn ends, not the turn's one name."""
    document = per_core_run()
    for turn in document["stability"]["turns"]:
        turn["kernel"] = "mix"
    document["stability"]["kernel_turns"] = [
        {"kernel": "fpu", "begin_s": 0.0}, {"kernel": "avx2", "begin_s": 3.0},
        {"kernel": "fpu", "begin_s": 6.01}, {"kernel": "avx2", "begin_s": 9.5},
        {"kernel": "fpu", "begin_s": 12.02}]
    figure = run_plot.figure(document, "run.json")
    strip = axes_named(figure, "kernel-strip")
    legend = [t.get_text() for t in axes_named(figure, "rate-axes").get_legend().get_texts()]
    assert legend[:2] == ["kernel fpu", "kernel avx2"], "short spans: the legend names the colours"
    assert [(c.get_gid(), span(c)) for c in strip.patches] == [
        ("kernel-fpu", pytest.approx((0.0, 3.0))), ("kernel-avx2", pytest.approx((3.0, 6.0))),
        ("kernel-fpu", pytest.approx((6.01, 9.5))), ("kernel-avx2", pytest.approx((9.5, 12.0))),
        ("kernel-fpu", pytest.approx((12.02, 17.5)))]


def test_an_all_core_run_draws_the_highest_reading_and_its_kernel_from_the_intervals():
    document = per_core_run()
    document["stability"].update(turns=[], miscounts=[], further_miscounts=[], ended="time up",
                                 untested_processors=[], options={"per_core": None, "workers": 16})
    for interval in document["intervals"]:
        interval.update(processor=None, kernel="avx2")
    figure = run_plot.figure(document, "run.json")
    assert list(by_gid(figure, "clock").get_ydata()) == pytest.approx([3.5, 3.5, 3.5])
    assert by_gid(figure, "turn-0") is None and by_gid(figure, "miscounts") is None
    assert by_gid(figure, "stop-end") is None, "a run whose time was up did not stop"
    strip = axes_named(figure, "kernel-strip")
    assert [(c.get_gid(), span(c)) for c in strip.patches] == [("kernel-avx2", pytest.approx((0.0, 15.0)))]
    assert "all cores, 16 workers" in figure._suptitle.get_text()


def compare(*args, cwd):
    done = subprocess.run([TOOL, *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    assert "Traceback" not in done.stderr
    return done


def test_one_stability_record_is_drawn_and_another_record_alone_refused(tmp_path):
    # A record the programs wrote, from before records held turns.
    done = compare(os.path.join(RECORDS, "stability-v3.json"), "--plot", str(tmp_path / "run.svg"), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "run.svg").stat().st_size > 0
    path = tmp_path / "run.json"
    path.write_text(json.dumps(per_core_run()))
    done = compare(str(path), "--plot", "run.png", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    assert (tmp_path / "run.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"

    standard = os.path.join(RECORDS, "sse2-v3.json")
    for args, line in [([standard, "--plot", "x.png"], f"compare: {standard}: not a stability run's record"),
                       ([str(path), "--plot", str(path)[:-5] + ".png", "--json", "x.json"],
                        "compare: the following arguments are required: NEW")]:
        done = compare(*args, cwd=tmp_path)
        assert done.returncode == 2 and done.stdout == "" and done.stderr.startswith(line), done.stderr
        assert done.stderr.count("\n") == 1
    assert not (tmp_path / "x.png").exists()


def test_a_record_without_its_intervals_is_refused_in_one_line(tmp_path):
    document = per_core_run()
    broken = copy.deepcopy(document)
    broken["intervals"][1].pop("m_iterations_per_s")
    path = tmp_path / "broken.json"
    path.write_text(json.dumps(broken))
    done = compare(str(path), "--plot", "x.png", cwd=tmp_path)
    assert (done.returncode, done.stderr) == (2, f"compare: {path}: intervals must be objects with time_s and "
                                                 "m_iterations_per_s\n")
