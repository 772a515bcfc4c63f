"""tools/compare run as a user runs it, on records the programs wrote on this machine."""

import copy
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest
from matplotlib import colors, image
from scipy import ndimage, stats

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
TOOL = os.path.join(TOOLS, "compare")
RECORDS = os.path.join(HERE, "records")

sys.path.insert(0, TOOLS)
from compare_records import plot, statistics  # noqa: E402


def record(name):
    return os.path.join(RECORDS, name)


def load(name):
    with open(record(name), encoding="utf-8") as file:
        return json.load(file)


def write(path, document):
    path.write_text(json.dumps(document) if not isinstance(document, str) else document)
    return str(path)


def verified_scores(document):
    return [run["m_iterations_per_s"] for run in document["runs"] if run["verified"]]


def compare(*args, cwd):
    # From another folder than the tree's, as an installed tool is run.
    done = subprocess.run([TOOL, *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    assert "Traceback" not in done.stderr
    return done


def verdict_line(stdout):
    lines = [line for line in stdout.splitlines()
             if re.match(r"(\S+ is \d+\.\d % (faster|slower) than \S+ \(|no difference shown|too few runs to tell)", line)]
    assert len(lines) == 1, stdout
    return lines[0]


@pytest.mark.parametrize("base, new, expected", [
    ("sse2-a.json", "sse2-workers8.json", "{new} is {percent:.1f} % slower than {base} (p < 0.001, 11 and 11 runs)"),
    ("sse2-workers8.json", "sse2-a.json", "{new} is {percent:.1f} % faster than {base} (p < 0.001, 11 and 11 runs)"),
    ("sse2-a.json", "sse2-b.json", "no difference shown (p = {p:.2g})"),
    ("sse2-few-a.json", "sse2-few-b.json", "too few runs to tell: 3 and 3; use --runs 9 or more"),
    # The smaller side decides, whichever it is.
    ("sse2-few-a.json", "sse2-a.json", "too few runs to tell: 3 and 11; use --runs 9 or more"),
    ("sse2-a.json", "sse2-few-b.json", "too few runs to tell: 11 and 3; use --runs 9 or more"),
])
def test_verdict(tmp_path, base, new, expected):
    base_scores, new_scores = verified_scores(load(base)), verified_scores(load(new))
    percent = abs(np.median(new_scores) / np.median(base_scores) - 1) * 100
    p = stats.mannwhitneyu(new_scores, base_scores).pvalue
    done = compare(record(base), record(new), cwd=tmp_path)
    assert done.returncode == 0 and done.stderr == ""
    assert verdict_line(done.stdout) == expected.format(base=record(base), new=record(new), percent=percent, p=p)


def test_interval_and_p_value_are_scipys_on_the_verified_runs(tmp_path):
    # One run of NEW made unverified: it must leave the statistics, and be counted.
    new = load("sse2-b.json")
    new["runs"][3]["verified"] = False
    new_path = write(tmp_path / "new.json", new)
    done = compare(record("sse2-a.json"), new_path, "--json", "out.json", cwd=tmp_path)
    assert done.returncode == 0
    assert done.stderr == f"compare: warning: {new_path}: 1 of 11 runs not verified, left out of the statistics\n"
    pair = json.loads((tmp_path / "out.json").read_text())["pairs"][0]

    base_scores, new_scores = verified_scores(load("sse2-a.json")), verified_scores(new)
    assert len(new_scores) == 10 and pair["new"]["runs"] == 10 and pair["new"]["scores"] == new_scores
    assert pair["p_value"] == pytest.approx(stats.mannwhitneyu(new_scores, base_scores, alternative="two-sided").pvalue)
    assert pair["ratio"] == pytest.approx(np.median(new_scores) / np.median(base_scores))
    expected = stats.bootstrap((new_scores, base_scores), lambda n, b: np.median(n) / np.median(b),
                               vectorized=False, paired=False, n_resamples=statistics.BOOTSTRAP_RESAMPLES,
                               method="percentile", random_state=np.random.default_rng(statistics.BOOTSTRAP_SEED))
    assert pair["interval"] == pytest.approx([expected.confidence_interval.low, expected.confidence_interval.high])
    assert pair["interval"][0] <= pair["ratio"] <= pair["interval"][1]


def condition_lines(stdout):
    head, _, rest = stdout.partition("conditions that differ:\n")
    return [line.strip() for line in rest.split("\n\n")[0].splitlines()] if rest else []


def test_conditions_that_differ_one_line_each(tmp_path):
    newer = load("sse2-b.json")
    newer.update(schema_version=2, timing="us", workers_per="run", realtime=False, a_field_from_later=[1])
    newer["conditions"]["kernel_release"] = "6.1.0-other"
    newer_path = write(tmp_path / "v2.json", newer)
    done = compare(record("sse2-a.json"), newer_path, cwd=tmp_path)
    assert done.returncode == 0
    base = record("sse2-a.json")
    assert condition_lines(done.stdout) == [
        f"real-time scheduling: granted ({base}); refused ({newer_path})",
        f"kernel release: 7.3.0-fc-v793 ({base}); 6.1.0-other ({newer_path})",
        f"schema_version: 1 ({base}); 2 ({newer_path})",
        f"timing: ms-fold ({base}); us ({newer_path})",
        f"workers_per: view ({base}); run ({newer_path})",
    ]
    same = compare(record("sse2-a.json"), record("sse2-b.json"), cwd=tmp_path)
    assert condition_lines(same.stdout) == []
    # Made one after the other, the second as another user with busy loops on five processors.
    real = compare(record("rt.json"), record("normal-busy.json"), cwd=tmp_path)
    assert condition_lines(real.stdout) == [
        f"real-time scheduling: granted ({record('rt.json')}); refused ({record('normal-busy.json')})"]


def with_load_and_steal(name, one_minute, steal_share):
    document = load(name)
    document["conditions"]["load_average"]["one_minute"] = one_minute
    for run in document["runs"]:
        run["steal_share"] = 0.0
    document["runs"][0]["steal_share"] = steal_share
    return document


# Each side's load and worst steal; the line the conditions show for them, if any.
@pytest.mark.parametrize("base, new, line", [
    ((1.5, 0.0), (0.5, 0.0), "load average (1 minute, before the runs): 1.5 ({base}); 0.5 ({new})"),
    ((1.4, 0.0), (0.5, 0.0), None),
    ((0.5, 0.01), (0.5, 0.0), "steal: up to 1.0 % ({base}); under 1 % ({new})"),
    ((0.5, 0.0099), (0.5, 0.0), None),
])
def test_load_and_steal_differ_from_their_thresholds_on(tmp_path, base, new, line):
    base_path = write(tmp_path / "base.json", with_load_and_steal("sse2-a.json", *base))
    new_path = write(tmp_path / "new.json", with_load_and_steal("sse2-b.json", *new))
    done = compare(base_path, new_path, cwd=tmp_path)
    assert done.returncode == 0
    assert condition_lines(done.stdout) == ([] if line is None else [line.format(base=base_path, new=new_path)])


def test_spread_is_of_each_sides_median(tmp_path):
    done = compare(record("sse2-a.json"), record("sse2-few-b.json"), "--json", "out.json", cwd=tmp_path)
    assert done.returncode == 0
    (pair,) = json.loads((tmp_path / "out.json").read_text())["pairs"]
    for side, name in (("base", "sse2-a.json"), ("new", "sse2-few-b.json")):
        scores = verified_scores(load(name))
        assert pair[side]["spread_percent"] == pytest.approx((max(scores) - min(scores)) / np.median(scores) * 100)


def test_non_standard_score_is_said_beside_its_figures(tmp_path):
    done = compare(record("sse2-a.json"), record("sse2-workers8.json"), cwd=tmp_path)
    rows = {line.split()[0]: line for line in done.stdout.splitlines() if re.match(r"\S+\s+11\s", line)}
    assert rows[record("sse2-workers8.json")].endswith("not the standard score (8 workers)")
    assert "standard" not in rows[record("sse2-a.json")]
    assert f"workers: 16 ({record('sse2-a.json')}); 8 ({record('sse2-workers8.json')})" in condition_lines(done.stdout)


def folder_of(folder, *names):
    folder.mkdir()
    for name in names:
        (folder / name).write_text(open(record(name)).read())
    return folder


def test_other_programs_are_never_compared(tmp_path):
    folder = folder_of(tmp_path / "both", "sse2-a.json", "fpu.json")
    done = compare(str(folder), record("sse2-b.json"), "--json", "out.json", cwd=tmp_path)
    pairs = json.loads((tmp_path / "out.json").read_text())["pairs"]
    assert [(p["program"], p["base"]["runs"], p["new"]["runs"]) for p in pairs] == [("bench-sse2", 11, 11)]
    assert f"bench-fpu (fpu) is in {folder}, not in {record('sse2-b.json')}; not compared" in done.stdout


def test_markdown_table(tmp_path):
    done = compare(record("sse2-a.json"), record("sse2-workers8.json"), "--markdown", cwd=tmp_path)
    assert done.returncode == 0
    rows = [[cell.strip() for cell in line.strip("|").split("|")] for line in done.stdout.splitlines()
            if line.startswith("|")]
    assert rows[0][:3] == ["record", "runs", "median M iterations/s"] and set(rows[1][0]) == {"-"}
    for row, name in zip(rows[2:], ("sse2-a.json", "sse2-workers8.json")):
        scores = verified_scores(load(name))
        assert row[:4] == [record(name), "11", f"{np.median(scores):.3f}", f"{min(scores):.3f} – {max(scores):.3f}"]
    assert len(rows) == 4
    assert re.search(r"^\*\*\S+ is \d+\.\d % slower than \S+ \(p < 0\.001, 11 and 11 runs\)\*\*$", done.stdout, re.M)
    assert f"- workers: 16 ({record('sse2-a.json')}); 8 ({record('sse2-workers8.json')})" in done.stdout


def test_json_output_matches_the_terminal(tmp_path):
    folder = folder_of(tmp_path / "series", "sse2-a.json", "sse2-b.json")
    done = compare(str(folder), record("sse2-workers8.json"), "--json", "out.json", cwd=tmp_path)
    document = json.loads((tmp_path / "out.json").read_text())
    assert document["sides"] == [str(folder), record("sse2-workers8.json")]
    (pair,) = document["pairs"]
    pooled = verified_scores(load("sse2-a.json")) + verified_scores(load("sse2-b.json"))
    assert pair["base"]["runs"] == 22 and sorted(pair["base"]["scores"]) == sorted(pooled)
    assert pair["base"]["median"] == pytest.approx(np.median(pooled))
    assert (pair["new"]["standard_score"], pair["new"]["not_standard"]) == (False, "not the standard score (8 workers)")
    assert pair["verdict"] == verdict_line(done.stdout)
    assert [line["name"] for line in document["conditions_that_differ"]] == ["workers"]


def with_schema(version):
    document = load("sse2-b.json")
    document["schema_version"] = version
    return document


def without(field):
    document = load("sse2-b.json")
    del document[field]
    return document


@pytest.mark.parametrize("make, line", [
    (lambda d: None, "{p}: cannot be read (No such file or directory)"),
    (lambda d: write(d / "x.json", "Speed [million iterations / second] : 1.000"),
     "{p}: not a benchmark record (not a JSON document)"),
    (lambda d: write(d / "x.json", [1, 2]), "{p}: not a benchmark record (no schema_version)"),
    (lambda d: write(d / "x.json", without("runs")), "{p}: not a benchmark record (runs missing)"),
    (lambda d: write(d / "x.json", with_schema(4)),
     "{p}: schema_version 4 is not one this tool reads (it reads 1, 2 and 3)"),
    (lambda d: write(d / "x.json", with_schema("1")),
     '{p}: schema_version "1" is not one this tool reads (it reads 1, 2 and 3)'),
    (lambda d: (d / "empty").mkdir() or str(d / "empty"), "{p}: no record in this folder (no .json file)"),
    (lambda d: record("miscount-one.json"), "{p}: no verified run (of 1)"),
])
def test_bad_input_is_one_line_and_exit_2(tmp_path, make, line):
    path = make(tmp_path) or str(tmp_path / "missing.json")
    done = compare(record("sse2-a.json"), path, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", "compare: " + line.format(p=path) + "\n")


@pytest.mark.parametrize("args, line", [
    (["sse2-a.json", "fpu.json"], "compare: nothing to compare: no program and kernel is in BASE and another side ("),
    (["sse2-a.json", "sse2-b.json", "--plot", "x.pdf"], "compare: --plot x.pdf: the file must end in .svg or .png"),
    (["sse2-a.json"], "compare: the following arguments are required: NEW"),
    (["sse2-a.json", "sse2-b.json", "--json", "/nonexistent/out.json"],
     "compare: /nonexistent/out.json: cannot be written (No such file or directory)"),
])
def test_bad_use_is_one_line_and_exit_2(args, line):
    done = compare(*args, cwd=RECORDS)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(line) and done.stderr.count("\n") == 1


def svg_groups(path):
    tree = ElementTree.parse(path)
    return {g.get("id"): g for g in tree.iter("{http://www.w3.org/2000/svg}g") if g.get("id")}


def test_svg_holds_a_point_per_run_and_the_series(tmp_path):
    timed = load("sse2-few-b.json")
    timed["intervals"] = [{"time_s": t, "m_iterations_per_s": 16000.0 - 200 * t} for t in range(7)]
    done = compare(record("sse2-b.json"), write(tmp_path / "timed.json", timed), record("sse2-workers8.json"),
                   "--plot", "out.svg", cwd=tmp_path)
    assert done.returncode == 0
    groups = svg_groups(tmp_path / "out.svg")
    points = {gid: len(list(g.iter("{http://www.w3.org/2000/svg}use"))) for gid, g in groups.items()
              if gid.startswith("points-")}
    assert points == {"points-0": 11, "points-1": 3, "points-2": 11}
    assert len(list(groups["series-0"].iter("{http://www.w3.org/2000/svg}use"))) == 7
    assert "series-1" not in groups


def test_png_shows_a_point_per_run(tmp_path):
    done = compare(record("sse2-b.json"), record("sse2-workers8.json"), "--plot", "out.png", cwd=tmp_path)
    assert done.returncode == 0
    pixels = image.imread(tmp_path / "out.png")[:, :, :3]
    for index, runs in ((0, 11), (1, 11)):
        colour = np.array(colors.to_rgb(plot.POINT_COLOURS[index]))
        _, blobs = ndimage.label(np.abs(pixels - colour).max(axis=2) < 0.02)
        assert blobs == runs


def test_plot_draws_a_real_stability_records_rate_over_time(tmp_path):
    stability = load("stability-v3.json")
    done = compare(record("sse2-v3.json"), record("stability-v3.json"), "--plot", "out.svg", "--json", "out.json",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    groups = svg_groups(tmp_path / "out.svg")
    # One point per interval the program recorded, and the stability run counts as one run.
    assert len(list(groups["series-0"].iter("{http://www.w3.org/2000/svg}use"))) == len(stability["intervals"]) > 1
    assert "series-1" not in groups
    pair = json.loads((tmp_path / "out.json").read_text())["pairs"][0]
    whole_run = stability["stability"]["iterations"] / stability["stability"]["elapsed_us"]
    assert pair["new"]["scores"] == pytest.approx([whole_run])
    assert pair["new"]["not_standard"] == "not the standard score (2 workers)"


def test_versions_one_and_three_compare_and_their_differences_are_said(tmp_path):
    done = compare(record("sse2-a.json"), record("sse2-v3.json"), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    lines = condition_lines(done.stdout)
    assert f"schema_version: 1 ({record('sse2-a.json')}); 3 ({record('sse2-v3.json')})" in lines
    model = load("sse2-v3.json")["conditions"]["processor_model"]
    assert any(line.startswith("processor model: ") and model in line for line in lines), lines


def test_the_tool_calls_itself_by_the_name_it_was_run_as(tmp_path):
    installed = tmp_path / "bench-compare"
    installed.symlink_to(os.path.abspath(TOOL))
    for name, path in (("compare", TOOL), ("bench-compare", str(installed))):
        done = subprocess.run([path, record("sse2-a.json")], capture_output=True, text=True, timeout=120)
        assert done.returncode == 2
        assert done.stderr.startswith(f"{name}: the following arguments are required: NEW"), done.stderr
        usage = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=120).stdout
        assert usage.startswith(f"usage: {name} BASE NEW"), usage
