"""scripts/ab and scripts/with-window run for real, on the programs of the build under test."""

import json
import os
import re
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "scripts")
AB = os.path.join(SCRIPTS, "ab")
WITH_WINDOW = os.path.join(SCRIPTS, "with-window")
PROGRAMS = os.environ.get("BENCH_PROGRAM_DIR", os.path.join(HERE, "..", "..", "build", "release"))
SSE2 = os.path.join(PROGRAMS, "bench-sse2")
FPU = os.path.join(PROGRAMS, "bench-fpu")
PAIR_LINE = re.compile(r"pair (\d) of (\d) \((\S+) first\): (\S+) (\S+), (\S+) (\S+) \(load average [0-9. ]+\)$")


def ab(*args, cwd):
    return subprocess.run([AB, *args], cwd=cwd, capture_output=True, text=True, timeout=300)


def report_score(out_file):
    lines = out_file.read_text().splitlines()
    assert len(lines) == 2, lines
    return re.fullmatch(r"Speed \[million iterations / second\] : ([0-9.]+)  ", lines[1]).group(1)


def pair_lines(stdout):
    return [PAIR_LINE.match(line) for line in stdout.splitlines() if line.startswith("pair ")]


def test_two_pairs_alternate_record_apart_and_are_compared(tmp_path):
    done = ab("-n", "2", "-o", "out", "--names", "std,w8", SSE2, f"{SSE2} --workers 8", "--json", "cmp.json",
              cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert "Traceback" not in done.stderr

    out = tmp_path / "out"
    for side, workers in (("std", 16), ("w8", 8)):
        assert sorted(p.name for p in (out / side).iterdir()) == [
            "01.err", "01.json", "01.out", "02.err", "02.json", "02.out"]
        for number in ("01", "02"):
            record = json.loads((out / side / f"{number}.json").read_text())
            assert record["program"] == "bench-sse2" and record["workers"] == workers
            assert record["verified"] and record["exit_code"] == 0
            assert (out / side / f"{number}.err").read_text().startswith("bench-sse2: ")

    # Pair 1 runs A first, pair 2 B first; each record is written as its run ends.
    def written(side, number):
        return (out / side / f"{number}.json").stat().st_mtime_ns
    assert written("std", "01") < written("w8", "01")
    assert written("w8", "02") < written("std", "02")

    pairs = pair_lines(done.stdout)
    assert [p.group(1, 2, 3, 4, 6) for p in pairs] == [("1", "2", "std", "std", "w8"), ("2", "2", "w8", "std", "w8")]
    for p, number in zip(pairs, ("01", "02")):
        assert p.group(5) == report_score(out / "std" / f"{number}.out")
        assert p.group(7) == report_score(out / "w8" / f"{number}.out")

    # tools/compare's output, over the two folders, after the pair lines.
    compared = done.stdout[done.stdout.index("bench-sse2 (sse2 kernel)\n"):]
    assert re.search(r"^out/w8 +2 .*not the standard score \(8 workers\)$", compared, re.M)
    assert "too few runs to tell: 2 and 2" in compared
    assert "  workers: 16 (out/std); 8 (out/w8)\n" in compared
    # The options after the two commands are the tool's.
    pair = json.loads((tmp_path / "cmp.json").read_text())["pairs"][0]
    scores = {side: sorted(json.loads((out / side / f"{n}.json").read_text())["runs"][0]["m_iterations_per_s"]
                           for n in ("01", "02")) for side in ("std", "w8")}
    assert (pair["program"], pair["base"]["label"], pair["new"]["label"]) == ("bench-sse2", "out/std", "out/w8")
    assert sorted(pair["base"]["scores"]) == scores["std"] and sorted(pair["new"]["scores"]) == scores["w8"]


def test_sides_with_nothing_in_common_end_with_the_tools_code_and_the_report_lines_medians(tmp_path):
    done = ab("-n", "1", SSE2, FPU, cwd=tmp_path)
    assert done.returncode == 2
    (pair,) = pair_lines(done.stdout)
    sse2, fpu = pair.group(5), pair.group(7)
    assert (sse2, fpu) == (report_score(tmp_path / "ab-records" / "a" / "01.out"),
                           report_score(tmp_path / "ab-records" / "b" / "01.out"))
    assert "compare: nothing to compare" in done.stderr
    ratio = float(fpu) / float(sse2)
    assert (f"ab: tools/compare did not compare the records (exit code 2); the report lines' medians: "
            f"a {sse2}, b {fpu}, b / a {ratio:.4f}\n") in done.stderr


@pytest.mark.parametrize("args, message", [
    (["-n", "0", "x", "y"], "ab: -n takes a whole number of pairs from 1 up\n"),
    (["-n", "2"], "usage: scripts/ab"),
    (["--names", "same,same", "x", "y"], "ab: --names takes two different folder names, A,B\n"),
    (["--names", "a/b,c", "x", "y"], "ab: --names takes two different folder names, A,B\n"),
    (["--pairs", "2", "x", "y"], "ab: unknown option --pairs (see --help)\n"),
])
def test_a_bad_command_line_runs_nothing(tmp_path, args, message):
    done = ab(*args, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr.startswith(message)
    assert list(tmp_path.iterdir()) == []


def test_a_side_that_already_holds_records_is_refused_before_any_run(tmp_path):
    earlier = tmp_path / "ab-records" / "b" / "01.json"
    earlier.parent.mkdir(parents=True)
    earlier.write_text("{}")
    done = ab("-n", "1", SSE2, SSE2, cwd=tmp_path)
    assert done.returncode == 2
    assert done.stderr == "ab: ab-records/b already holds records; remove them or give another -o\n"
    assert not (tmp_path / "ab-records" / "a").exists()
    assert earlier.read_text() == "{}"


def test_a_command_that_writes_no_record_stops_the_series(tmp_path):
    done = ab("-n", "3", "sh -c 'echo cannot run >&2; exit 5'", SSE2, cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr.startswith("ab: `sh -c 'echo cannot run >&2; exit 5'` wrote no record (exit code 5); its stderr:\n"
                                  "cannot run\n")
    assert "pair 1" not in done.stdout
    assert not (tmp_path / "ab-records" / "b" / "01.json").exists()


def test_with_window_runs_the_program_in_a_window_and_dismisses_the_box(tmp_path):
    done = subprocess.run([WITH_WINDOW, SSE2, "--json", "r.json"], cwd=tmp_path, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[0].endswith("-SSE2")
    assert "display window" in done.stderr
    assert json.loads((tmp_path / "r.json").read_text())["verified"]
