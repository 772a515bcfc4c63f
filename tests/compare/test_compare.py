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


# The runs' count decides alone: 9 a side is enough, one run fewer on either side is not.
@pytest.mark.parametrize("base_runs, new_runs, enough", [(9, 9, True), (8, 9, False), (9, 8, False)])
def test_too_few_runs_at_the_bound(tmp_path, base_runs, new_runs, enough):
    def first(name, runs):
        document = load(name)
        document["runs"] = document["runs"][:runs]
        return write(tmp_path / f"{runs}-{name}", document)
    done = compare(first("sse2-a.json", base_runs), first("sse2-workers8.json", new_runs), cwd=tmp_path)
    verdict = verdict_line(done.stdout)
    assert verdict.startswith("too few runs") != enough, verdict
    if not enough:
        assert verdict == f"too few runs to tell: {base_runs} and {new_runs}; use --runs 9 or more"


NOTE = "bench-sse2: note: real-time scheduling was refused (it needs root); the run went on at normal priority"
HELD = ("bench-sse2: warning: the process may use 4 of the 15 processors (affinity) for 16 workers; "
        "the score is not comparable")
SPREAD = load("sse2-a.json")["warnings"][0]


def without_prefix(warning):
    return warning.split(": ", 1)[1]


# Each side's warnings; the line that heads them beside the verdict, {base} and {new} the files.
@pytest.mark.parametrize("base_said, new_said, head", [
    ([], [], None),
    ([], [NOTE], "the records say:"),
    ([], [NOTE, HELD], "but {new} says its scores are not comparable:"),
    ([SPREAD], [HELD], "but {base} and {new} say their scores are not comparable:"),
])
def test_record_warnings_are_shown_beside_the_verdict_by_file(tmp_path, base_said, new_said, head):
    base, new = load("sse2-b.json"), load("sse2-workers8.json")
    base["warnings"], new["warnings"] = base_said, new_said
    base_path, new_path = write(tmp_path / "base.json", base), write(tmp_path / "taskset.json", new)
    done = compare(base_path, new_path, "--json", "out.json", "--plot", "out.svg", cwd=tmp_path)
    # The comparison was made: the programs' warnings qualify it, they do not stop it.
    assert (done.returncode, done.stderr) == (0, "")
    lines = done.stdout.splitlines()
    verdict = verdict_line(done.stdout)
    assert re.match(r"\S+ is \d+\.\d % slower than", verdict)
    said = [(base_path, w) for w in base_said] + [(new_path, w) for w in new_said]
    shown = [f"  {path}: {without_prefix(w)}" for path, w in said]
    after = lines[lines.index(verdict) + 1:]
    if head is None:
        assert after[0] == ""
    else:
        assert after[:len(shown) + 1] == [head.format(base=base_path, new=new_path)] + shown

    document = json.loads((tmp_path / "out.json").read_text())
    (pair,) = document["pairs"]
    qualified = head is not None and head.startswith("but")
    assert pair["verdict"] == verdict and pair["comparable"] is not qualified
    assert pair["qualification"] == (head.format(base=base_path, new=new_path)[:-1] if qualified else None)
    assert [(w["record"], w["warning"], w["not_comparable"]) for w in pair["record_warnings"]] == [
        (path, w, "not comparable" in w) for path, w in said]
    assert document["warnings"] == [f"{path}: {w}" for path, w in said]

    notes = " ".join(svg_text(svg_groups(tmp_path / "out.svg").get("warnings")).split())
    for path, w in said:
        assert f"{os.path.basename(path)}: {without_prefix(w)}" in notes
    if qualified:
        title = " ".join(svg_text(svg_groups(tmp_path / "out.svg")["verdict-0"]).split())
        assert title.endswith(head.format(base="base.json", new="taskset.json")[:-1]), title


def test_records_of_a_folder_are_named_each_by_its_file(tmp_path):
    folder = folder_of(tmp_path / "series", "sse2-a.json", "sse2-b.json")
    quiet = load("sse2-b.json")
    quiet["warnings"] = []
    write(folder / "sse2-b.json", quiet)
    done = compare(str(folder), record("sse2-few-b.json"), cwd=tmp_path)
    lines = done.stdout.splitlines()
    at = lines.index(verdict_line(done.stdout))
    assert lines[at + 1:at + 4] == [f"but {folder}/sse2-a.json says its scores are not comparable:",
                                    f"  {folder}/sse2-a.json: {without_prefix(SPREAD)}", ""]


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
    # Both records say their spread makes them not comparable; the list escapes what Markdown would take.
    a, b = record("sse2-a.json"), record("sse2-workers8.json")
    assert f"**\n\nbut {a} and {b} say their scores are not comparable:\n\n- {a}: warning: " in done.stdout
    assert re.search(r"^- \S+workers8\.json: warning: the scores spread by 100\.4% .* not comparable$", done.stdout, re.M)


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


def with_condition(name, value):
    document = load("sse2-b.json")
    document["conditions"][name] = value
    return document


def with_field(name, value):
    document = load("sse2-b.json")
    document[name] = value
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
    (lambda d: write(d / "x.json", with_schema(5)),
     "{p}: schema_version 5 is not one this tool reads (it reads 1, 2, 3 and 4)"),
    (lambda d: write(d / "x.json", with_schema("1")),
     '{p}: schema_version "1" is not one this tool reads (it reads 1, 2, 3 and 4)'),
    (lambda d: (d / "empty").mkdir() or str(d / "empty"), "{p}: no record in this folder (no .json file)"),
    (lambda d: record("miscount-one.json"), "{p}: no verified run (of 1)"),
    (lambda d: write(d / "x.json", "[" * 100_000), "{p}: not a benchmark record (nested too deeply)"),
    (lambda d: write(d / "x.json", with_condition("usable_processors", "15")),
     "{p}: not a benchmark record (conditions.usable_processors is not a number)"),
    (lambda d: write(d / "x.json", with_condition("processors", 5)),
     "{p}: not a benchmark record (conditions.processors is not a list)"),
    (lambda d: write(d / "x.json", with_condition("hypervisor", "kvm")),
     "{p}: not a benchmark record (conditions.hypervisor is not an object)"),
    (lambda d: write(d / "x.json", with_condition("load_average", {"one_minute": "high"})),
     "{p}: not a benchmark record (conditions.load_average.one_minute is not a number)"),
    (lambda d: write(d / "x.json", with_condition("processors", [{"governor": ["performance"]}])),
     "{p}: not a benchmark record (conditions.processors[0].governor is not a string)"),
    (lambda d: write(d / "x.json", with_field("conditions", [])),
     "{p}: not a benchmark record (conditions is not an object)"),
    (lambda d: write(d / "x.json", with_field("program", 5)), "{p}: not a benchmark record (program is not a string)"),
    (lambda d: write(d / "x.json", with_field("workers", True)),
     "{p}: not a benchmark record (workers is not a whole number)"),
    (lambda d: write(d / "x.json", with_field("realtime", "yes")),
     "{p}: not a benchmark record (realtime is not a boolean)"),
    (lambda d: write(d / "x.json", with_field("scaling", {"points": 5})),
     "{p}: not a benchmark record (a scaling section without its points)"),
    (lambda d: write(d / "x.json", with_field("scaling", {"points": [{"workers": "1", "verified": True}]})),
     "{p}: scaling.points must be objects with workers and verified"),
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
    (["sse2-a.json", "sse2-b.json", "--json", ""], "compare: --json: the file name is empty"),
    (["sse2-a.json", "sse2-b.json", "--plot", ""], "compare: --plot: the file name is empty"),
])
def test_bad_use_is_one_line_and_exit_2(args, line):
    done = compare(*args, cwd=RECORDS)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(line) and done.stderr.count("\n") == 1


# Each output named as the user might, and the input it would have written over.
@pytest.mark.parametrize("outputs, line", [
    (["--json", "new.json"], "--json new.json: it is the record new.json, an input; not written over"),
    (["--json", "link.json"], "--json link.json: it is the record new.json, an input; not written over"),
    (["--plot", "new.svg"], "--plot new.svg: it is the record new.svg, an input; not written over"),
    (["--json", "side/out.json"], "--json side/out.json: it is in side, an input folder, where it would be read "
     "as a record"),
    (["--json", "out.svg", "--plot", "./out.svg"], "--plot ./out.svg: it is also the file of --json"),
])
def test_an_output_that_is_an_input_is_refused(tmp_path, outputs, line):
    for name in ("new.json", "new.svg", "side/base.json"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(open(record("sse2-b.json")).read())
    (tmp_path / "link.json").symlink_to("new.json")
    new = "new.svg" if "new.svg" in outputs else "new.json"
    done = compare("side", new, *outputs, cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"compare: {line}\n")
    for name in ("new.json", "new.svg", "side/base.json"):
        assert (tmp_path / name).read_text() == open(record("sse2-b.json")).read()
    assert not (tmp_path / "out.svg").exists() and not (tmp_path / "side/out.json").exists()


def closed_stdout():
    os.close(1)


@pytest.mark.parametrize("args", [["sse2-a.json", "sse2-b.json"], ["--help"]])
@pytest.mark.parametrize("stdout, reason", [
    ("/dev/full", "the standard output cannot be written (No space left on device)"),
    (None, "the standard output is closed"),
])
def test_standard_output_that_cannot_be_written_is_one_line_and_exit_2(args, stdout, reason):
    with open(stdout or os.devnull, "w") as out:
        done = subprocess.run([TOOL, *args], cwd=RECORDS, stdout=out, stderr=subprocess.PIPE, text=True, timeout=120,
                              preexec_fn=None if stdout else closed_stdout)
    assert (done.returncode, done.stderr) == (2, f"compare: {reason}\n")


def test_a_reader_that_goes_away_is_no_error():
    done = subprocess.run(f"'{TOOL}' sse2-a.json sse2-b.json | head -c 1", shell=True, cwd=RECORDS,
                          capture_output=True, text=True, timeout=120)
    assert (done.stdout, done.stderr) == ("b", "")


# A ratio past the largest float, either way round; JSON has no inf or NaN to write it with.
@pytest.mark.parametrize("base_score, new_score, verdict", [
    (1e-300, 1e300, "{new} is faster than {base} by a ratio too large to show (p < 0.001, 9 and 9 runs)"),
    (1e300, 1e-300, "{new} is 100.0 % slower than {base} (p < 0.001, 9 and 9 runs)"),
])
def test_scores_too_far_apart_for_a_float_ratio(tmp_path, base_score, new_score, verdict):
    def scores(value, name, last):
        document = load("sse2-a.json")
        document["runs"] = document["runs"][:9]
        for run in document["runs"]:
            run["m_iterations_per_s"] = value
        # A last run of 1e300 among 1e-300s spreads past a float too.
        document["runs"][-1]["m_iterations_per_s"] = last
        return write(tmp_path / name, document)
    base, new = scores(base_score, "base.json", 1e300), scores(new_score, "new.json", new_score)
    done = compare(base, new, "--json", "out.json", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "inf" not in done.stdout and "nan" not in done.stdout
    verdict = verdict.format(base=base, new=new)
    assert verdict in done.stdout.splitlines()

    def refuse(constant):
        raise AssertionError(f"{constant} in the JSON")
    (pair,) = json.loads((tmp_path / "out.json").read_text(), parse_constant=refuse)["pairs"]
    assert pair["verdict"] == verdict
    assert pair["ratio"] == (None if new_score > base_score else 0.0)


SVG = "{http://www.w3.org/2000/svg}"


def svg_groups(path):
    tree = ElementTree.parse(path)
    return {g.get("id"): g for g in tree.iter(f"{SVG}g") if g.get("id")}


def svg_text(group):
    return "\n".join(text.text or "" for text in group.iter(f"{SVG}text")) if group is not None else ""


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


def axis_from(groups, axes):
    """The value at the lowest tick of an axes' y axis, and whether that tick lies on its bottom edge."""
    frame = groups[f"{axes}-frame"].find(f"{SVG}path").get("d")
    bottom = max(float(y) for y in re.findall(r"[\d.]+ ([\d.]+)", frame))
    ticks = [(float(g.find(f".//{SVG}use").get("y")), svg_text(g)) for gid, g in groups.items()
             if gid.startswith("ytick_") and g in list(groups[axes].iter(f"{SVG}g"))]
    y, label = max(ticks)
    return label, y == pytest.approx(bottom)


def test_svg_says_the_verdict_and_names_the_sides_as_given(tmp_path):
    (tmp_path / "busy").mkdir()
    for name, folder in (("rt.json", "."), ("normal-busy.json", "busy"), ("stability-v3.json", "one"),
                         ("stability-v3.json", "two")):
        (tmp_path / folder).mkdir(exist_ok=True)
        (tmp_path / folder / name).write_text(open(record(name)).read())
    done = compare("rt.json", "busy/normal-busy.json", "--plot", "out.svg", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    groups = svg_groups(tmp_path / "out.svg")
    title = " ".join(svg_text(groups["verdict-0"]).split())
    verdict = verdict_line(done.stdout)
    assert title.startswith(f"bench-sse2 (sse2 kernel) {verdict} busy/normal-busy.json / rt.json: 0.032 "), title
    assert title.endswith("but rt.json and busy/normal-busy.json say their scores are not comparable")
    # The qualification once, in the title; the note under the axes lists the warnings alone.
    whole = " ".join(svg_text(ElementTree.parse(tmp_path / "out.svg").getroot()).split())
    assert whole.count("say their scores are not comparable") == 1, whole
    # The scores from zero up, so that the gap between the boxes is drawn to scale.
    assert axis_from(groups, "scores-0") == ("0", True)
    assert svg_text(groups["scores-0-label"]) == "M iterations/s, higher is better"
    ticks = [svg_text(g) for gid, g in groups.items() if gid.startswith("xtick_")]
    assert ticks == ["rt.json", "busy/normal-busy.json"]

    # Two stability records of one file name: the rate over time names each by its folder.
    done = compare("one/stability-v3.json", "two/stability-v3.json", "--plot", "series.svg", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    groups = svg_groups(tmp_path / "series.svg")
    legend = [svg_text(g) for gid, g in groups.items() if gid.startswith("legend")][0].splitlines()
    assert legend == ["one/stability-v3.json", "two/stability-v3.json"]
    assert axis_from(groups, "series") == ("0", True)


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


def curve_of(name):
    return {p["workers"]: p["m_iterations_per_s"] for p in load(name)["scaling"]["points"] if p["verified"]}


def test_scaling_curves_are_compared_point_by_point(tmp_path):
    base, new = curve_of("avx512-scaling-15.json"), curve_of("avx512-scaling-4.json")
    # A point that miscounted is no point of its curve.
    miscounted = load("avx512-scaling-4.json")
    miscounted["scaling"]["points"][1]["verified"] = False
    done = compare(record("avx512-scaling-15.json"), write(tmp_path / "four.json", miscounted), "--json", "out.json",
                   cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    del new[2]
    rows = json.loads((tmp_path / "out.json").read_text())["pairs"][0]["scaling"]
    assert [row["workers"] for row in rows] == sorted(base.keys() | {2})
    for row in rows:
        w = row["workers"]
        assert row["base"] == base.get(w) and row["new"] == new.get(w), row
        assert row["base_efficiency"] == pytest.approx(base[w] / (base[1] * w))
        assert row["new_efficiency"] == (pytest.approx(new[w] / (new[1] * w)) if w in new else None)
        assert row["ratio"] == (pytest.approx(new[w] / base[w]) if w in new else None)
    text = done.stdout.splitlines()
    heading = text.index("scaling curves, point by point (M iterations/s; efficiency: the speed-up over one worker "
                         "÷ the workers):")
    table = [line.split() for line in text[heading + 2:heading + 2 + len(rows)]]
    assert [cells[0] for cells in table] == [str(row["workers"]) for row in rows]
    four = table[[row["workers"] for row in rows].index(4)]
    assert four[1:] == [statistics.number_text(base[4]), f"{base[4] / (base[1] * 4):.2f}",
                        statistics.number_text(new[4]), f"{new[4] / (new[1] * 4):.2f}",
                        statistics.number_text(new[4] / base[4])]
    two = table[[row["workers"] for row in rows].index(2)]
    assert two[3:] == ["-", "-", "-"]
    markdown = compare(record("avx512-scaling-15.json"), record("avx512-scaling-4.json"), "--markdown", cwd=tmp_path)
    assert "| workers | avx512-scaling-15.json | efficiency |" in markdown.stdout.replace(RECORDS + "/", "")


def test_svg_draws_each_sides_curve_and_none_without_one(tmp_path):
    done = compare(record("avx512-scaling-15.json"), record("avx512-scaling-4.json"), "--plot", "out.svg", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    groups = svg_groups(tmp_path / "out.svg")
    markers = {gid: len(list(g.iter(f"{SVG}use"))) for gid, g in groups.items() if gid.startswith("curve-")}
    assert markers == {"curve-0": len(curve_of("avx512-scaling-15.json")), "curve-1": len(curve_of("avx512-scaling-4.json"))}
    assert "workers" in svg_text(groups["curves-0"])
    done = compare(record("sse2-a.json"), record("sse2-b.json"), "--plot", "plain.svg", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert not [gid for gid in svg_groups(tmp_path / "plain.svg") if gid.startswith("curve")]
