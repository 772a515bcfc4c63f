"""The programs' --json records against docs/record.schema.json: records the real programs write
for each outcome that leaves one, and tools/compare's fixtures.

A stability run refused after the record was opened (a processor it may not use, an events file
it cannot write) ends with exit code 2 and leaves a record; a command line that cannot be parsed
ends before the record's opening and leaves none."""

import copy
import json
import os
import shutil
import signal
import subprocess
import time

import jsonschema
import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SCHEMA_PATH = os.path.join(SOURCE, "docs", "record.schema.json")
FIXTURES = os.path.join(SOURCE, "tests", "compare", "records")
PROGRAM_DIR = os.environ.get("BENCH_PROGRAM_DIR", "")
MISCOUNTING_BENCH = os.environ.get("MISCOUNTING_BENCH", "")
FALLBACK_RECORD = os.environ.get("FALLBACK_RECORD", "")
# The programs must not find a display: they draw off screen.
ENVIRONMENT = {key: value for key, value in os.environ.items() if key != "DISPLAY"}


@pytest.fixture(scope="module")
def validator():
    with open(SCHEMA_PATH, encoding="utf-8") as file:
        schema = json.load(file)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def program(name):
    path = os.path.join(PROGRAM_DIR, name)
    if not os.access(path, os.X_OK):
        pytest.fail(f"{path} is not built (BENCH_PROGRAM_DIR)")
    return path


def cpu_flags():
    with open("/proc/cpuinfo", encoding="utf-8") as file:
        for line in file:
            if line.startswith("flags"):
                return set(line.split(":", 1)[1].split())
    return set()


def errors(validator, document):
    return [f"{'/'.join(map(str, error.absolute_path))}: {error.message}" for error in validator.iter_errors(document)]


def run_for_record(tmp_path, argv, stdout=subprocess.DEVNULL, timeout=300, preexec_fn=None):
    path = tmp_path / "record.json"
    done = subprocess.run(argv + ["--json", str(path)], stdout=stdout, stderr=subprocess.PIPE, text=True,
                          env=ENVIRONMENT, timeout=timeout, preexec_fn=preexec_fn)
    assert path.exists(), f"no record; stderr: {done.stderr}"
    with open(path, encoding="utf-8") as file:
        return done, json.load(file)


def check_record(validator, done, record, code):
    assert done.returncode == code, done.stderr
    assert errors(validator, record) == []
    assert record["exit_code"] == code
    assert (record["reason"] is None) == (code == 0), record["reason"]


WIDE = {"bench-avx2": "avx2", "bench-avx512": "avx512f"}


@pytest.mark.parametrize("name", ["bench-fpu", "bench-sse2", "bench-avx2", "bench-avx512"])
def test_every_program_writes_a_valid_record(tmp_path, validator, name):
    if name in WIDE and WIDE[name] not in cpu_flags():
        pytest.skip(f"this processor has no {WIDE[name]}")
    done, record = run_for_record(tmp_path, [program(name)])
    check_record(validator, done, record, 0)
    assert record["program"] == name
    assert record["standard_score"] is True and record["verified"] is True
    assert record["host"] == os.uname().nodename and record["verdict_kind"] == "verified"
    assert record["stability_m_iterations_per_s"] is None
    assert record["conditions"]["processor_model"], "the processor model is missing"
    assert "stability" not in record and "intervals" not in record


def qemu_without_avx2():
    qemu = shutil.which("qemu-x86_64")
    if qemu is None:
        pytest.skip("qemu-x86_64 (Debian qemu-user) is not installed")
    return [qemu, "-cpu", "Westmere"]


# Each outcome that leaves a record: how to reach it, from the program's path.
OUTCOMES = [
    ("stability refused: a processor it may not use", lambda: [program("bench-sse2"), "--per-core", "4095"], 2),
    ("stability refused: events it cannot write",
     lambda: [program("bench-sse2"), "--duration", "1s", "--events", "/nonexistent/events.jsonl"], 2),
    ("a pass miscounted", lambda: [MISCOUNTING_BENCH], 3),
    ("a row miscounted in a stability run",
     lambda: [program("bench-sse2"), "--duration", "1s", "--workers", "2", "--inject-fault",
                     str(first_two_processors()[0])], 3),
    ("the processor lacks the kernel's instructions", lambda: qemu_without_avx2() + [program("bench-avx2")], 8),
]


@pytest.mark.parametrize("argv, code", [pytest.param(argv, code, id=name) for name, argv, code in OUTCOMES])
def test_each_outcome_leaves_a_valid_record(tmp_path, validator, argv, code):
    command = argv()
    if not command[0]:
        pytest.fail("MISCOUNTING_BENCH is not set")
    done, record = run_for_record(tmp_path, command)
    check_record(validator, done, record, code)
    assert record["verified"] is False
    if record["runs"] == []:
        assert record["score"] is None


def first_two_processors():
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        pytest.skip("one processor: nowhere to move a worker to")
    return allowed[:2]


def threads_of(child):
    try:
        return [int(task) for task in os.listdir(f"/proc/{child.pid}/task")]
    except OSError:  # it has ended
        return []


def wait_for_workers(child):
    """Until the child runs a thread besides its own: its stop signals are caught by then and
    its turn has begun, however slow a loaded machine makes its start."""
    deadline = time.monotonic() + 30
    while child.poll() is None and len(threads_of(child)) < 2 and time.monotonic() < deadline:
        time.sleep(0.02)


def move_workers_off(child):
    """Moves every thread of the child off its turn's processor until it ends: the turn's views
    then ran elsewhere, and the processor was not tested."""
    elsewhere = first_two_processors()[1]
    wait_for_workers(child)
    deadline = time.monotonic() + 30
    while child.poll() is None and time.monotonic() < deadline:
        for task in threads_of(child):
            try:
                os.sched_setaffinity(task, {elsewhere})
            except OSError:  # the thread ended meanwhile
                pass
        time.sleep(0.02)


def interrupt(child):
    # Long enough for each worker's processor to check rows: one that checked none is not tested.
    wait_for_workers(child)
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)


def stability(*options):
    return lambda: [program("bench-sse2"), *options]


# One short real run per exit code: each says why it is not 0, the verdict as its one word, the
# host, and a stability run's rate beside the score it never has. (code, verdict_kind, reason's
# start, a stability run, what is done to the running program.)
EXITS = [
    ("0: a stability run that counted right", stability("--duration", "1s", "--workers", "2"),
     0, "no-miscount", None, True, None),
    ("2: a command line refused", lambda: [program("bench-sse2"), "--runs", "0"],
     2, None, "--runs: '0' is not a whole number from 1 to 100", False, None),
    ("2: a stability option without a stability run", lambda: [program("bench-sse2"), "--seed", "7"],
     2, None, "--seed needs --duration", False, None),
    ("2: a journal that cannot be read", lambda: [program("bench-sse2"), "--resume", "/nonexistent/events.jsonl"],
     2, None, "--resume: cannot read '/nonexistent/events.jsonl'", False, None),
    ("2: the mix without a stability option", lambda: [program("bench-stability")],
     2, None, "give --duration or --per-core", False, None),
    ("3: a pass miscounted", lambda: [MISCOUNTING_BENCH], 3, "miscount", "the result check failed", False, None),
    ("3: an injected miscount",
     lambda: [program("bench-sse2"), "--duration", "1s", "--workers", "2", "--inject-fault", str(first_two_processors()[0])],
     3, "no-miscount", "the result check failed: a row", True, None),
    ("9: a turn's worker moved off its processor",
     lambda: [program("bench-sse2"), "--per-core", str(first_two_processors()[0]), "--core-time", "1s"],
     9, "not-tested", "a processor asked for was not tested", True, move_workers_off),
    ("130: interrupted", stability("--duration", "0", "--workers", "2"),
     130, "no-miscount", "interrupted by signal 2", True, interrupt),
]


@pytest.mark.parametrize("argv, code, kind, reason, is_stability, action",
                         [pytest.param(*case[1:], id=case[0]) for case in EXITS])
def test_every_exit_gives_its_reason_verdict_kind_and_host(tmp_path, validator, argv, code, kind, reason,
                                                           is_stability, action):
    command = argv()
    if not command[0]:
        pytest.fail("MISCOUNTING_BENCH is not set")
    path = tmp_path / "record.json"
    child = subprocess.Popen(command + ["--json", str(path)], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True, env=ENVIRONMENT)
    if action is not None:
        action(child)
    _, err = child.communicate(timeout=60)
    assert child.returncode == code, err
    with open(path, encoding="utf-8") as file:
        record = json.load(file)
    assert errors(validator, record) == []
    assert record["exit_code"] == code and record["verdict_kind"] == kind
    assert record["host"] == os.uname().nodename
    if reason is None:
        assert record["reason"] is None
    else:
        assert record["reason"].startswith(reason), record["reason"]
    assert record["score"] is None or not is_stability
    rate = record["stability_m_iterations_per_s"]
    if is_stability:
        section = record["stability"]
        assert rate == pytest.approx(section["iterations"] / section["elapsed_us"]) and rate > 0
    else:
        assert rate is None


def test_a_refused_command_line_records_its_line_and_nothing_it_asked(tmp_path, validator):
    path = tmp_path / "record.json"
    done = subprocess.run([program("bench-sse2"), "--json", str(path), "--workers", "2", "--frob"],
                          capture_output=True, text=True, env=ENVIRONMENT, timeout=60)
    assert done.returncode == 2 and done.stdout == ""
    # stderr is the refusal's line alone, as without --json; the record holds its words.
    assert done.stderr == "bench-sse2: unknown argument '--frob' (see --help)\n"
    with open(path, encoding="utf-8") as file:
        record = json.load(file)
    assert errors(validator, record) == []
    assert record["reason"] == "unknown argument '--frob'"
    assert record["program"] == "bench-sse2" and record["version"]
    assert record["workers"] is None and record["conditions"] is None and record["runs"] == []
    # tools/compare says why such a record has no run.
    compare = os.path.join(SOURCE, "tools", "compare")
    read = subprocess.run([compare, str(path), str(path)], capture_output=True, text=True, timeout=60)
    assert read.returncode == 2
    assert read.stderr.endswith(f"{path}: no run (the command line was refused: unknown argument '--frob')\n")


@pytest.mark.parametrize("argv", [["--json"], ["--json", "-x"], ["--json=", "--frob"], ["--frob", "--json", "--"]],
                         ids=["no value", "an option's look", "empty", "an option"])
def test_a_json_without_a_files_name_writes_nothing(tmp_path, argv):
    done = subprocess.run([program("bench-sse2"), *argv], capture_output=True, text=True, env=ENVIRONMENT,
                          timeout=60, cwd=tmp_path)
    assert done.returncode == 2 and done.stderr.count("\n") == 1, done.stderr
    assert os.listdir(tmp_path) == []


def test_a_report_that_cannot_reach_stdout_leaves_a_valid_record(tmp_path, validator):
    with open("/dev/full", "w") as full:
        done, record = run_for_record(tmp_path, [program("bench-sse2"), "--workers", "2"], stdout=full)
    check_record(validator, done, record, 6)
    # The counts were right; only the report went missing.
    assert record["verified"] is True and record["score"] is not None


def test_stability_record_has_the_run_and_its_intervals(tmp_path, validator):
    done, record = run_for_record(tmp_path, [program("bench-sse2"), "--duration", "6s", "--workers", "2"])
    check_record(validator, done, record, 0)
    stability, intervals = record["stability"], record["intervals"]
    assert record["runs"] == [] and record["standard_score"] is False and record["workers"] == 2
    assert stability["ended"] == "time up"
    # One interval at five seconds at least, each later than the one before, none after the end.
    assert intervals, "no interval"
    times = [interval["time_s"] for interval in intervals]
    assert times == sorted(times) and times[0] >= 4.5
    assert times[-1] <= stability["elapsed_us"] / 1e6 + 0.5
    used = [tally["processor"] for tally in stability["processors"]]
    for interval in intervals:
        assert interval["m_iterations_per_s"] > 0
        assert [reading["processor"] for reading in interval["processors"]] == used
        assert interval["kernel"] == record["kernel"] and interval["processor"] is None
        assert interval["miscounts"] == 0
    assert [interval["passes"] for interval in intervals] == sorted(interval["passes"] for interval in intervals)
    assert intervals[-1]["passes"] <= stability["passes"]
    assert stability["turns"] == [] and stability["light_gaps"] is None


def test_chosen_workers_are_pinned_where_the_process_may_run(tmp_path, validator):
    """Held to processors from 2 up, as a cpuset holds a batch job, --workers 2 pins its workers
    to the lowest two of them, and the run tests both."""
    usable = sorted(id for id in os.sched_getaffinity(0) if id >= 2)
    if len(usable) < 2:
        pytest.skip("fewer than two processors from 2 up")
    done, record = run_for_record(tmp_path, [program("bench-sse2"), "--duration", "1s", "--workers", "2"],
                                  preexec_fn=lambda: os.sched_setaffinity(0, usable))
    check_record(validator, done, record, 0)
    assert record["conditions"]["worker_processors"] == usable[:2]
    assert [tally["processor"] for tally in record["stability"]["processors"]] == usable[:2]
    assert record["stability"]["untested_processors"] == []
    table = done.stderr[done.stderr.index("processor  core"):].splitlines()[1:3]
    assert [int(row.split()[0]) for row in table] == usable[:2], done.stderr
    assert done.stderr.endswith("verdict: no miscount\n"), done.stderr


# The two other shapes of the section: --per-core's turns, --load light's gaps.
@pytest.mark.parametrize("extra", [["--per-core", "FIRST_TWO", "--core-time", "1s"],
                                   ["--duration", "1s", "--workers", "2", "--load", "light", "--seed", "7"]],
                         ids=["per-core", "light"])
def test_stability_record_has_its_turns_or_light_gaps(tmp_path, validator, extra):
    processors = first_two_processors() if "--per-core" in extra else []
    extra = [",".join(map(str, processors)) if word == "FIRST_TWO" else word for word in extra]
    done, record = run_for_record(tmp_path, [program("bench-sse2")] + extra)
    check_record(validator, done, record, 0)
    stability = record["stability"]
    if "--per-core" in extra:
        turns = stability["turns"]
        assert [turn["processor"] for turn in turns] == processors
        assert all(turn["kernel"] == record["kernel"] and turn["m_iterations_per_s"] > 0 for turn in turns)
        assert turns[0]["begin_s"] < turns[0]["end_s"] <= turns[1]["begin_s"] < turns[1]["end_s"]
        assert stability["light_gaps"] is None
    else:
        assert stability["options"]["load"] == "light" and stability["seed"] == 7
        assert stability["light_gaps"]["gaps"] > 0 and stability["light_gaps"]["idle_s"] > 0
        assert stability["gaps_ms"] == [] and stability["turns"] == []


def test_interrupted_stability_run_leaves_a_valid_record(tmp_path, validator):
    path = tmp_path / "record.json"
    child = subprocess.Popen([program("bench-sse2"), "--duration", "0", "--workers", "2", "--json", str(path)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=ENVIRONMENT)
    time.sleep(1.5)
    child.send_signal(signal.SIGTERM)
    _, err = child.communicate(timeout=60)
    assert child.returncode == 128 + signal.SIGTERM, err
    with open(path, encoding="utf-8") as file:
        record = json.load(file)
    assert errors(validator, record) == []
    assert record["exit_code"] == 128 + signal.SIGTERM
    assert record["stability"]["ended"] == "interrupted"
    assert record["stability"]["signal"] == signal.SIGTERM
    assert record["reason"] == f"interrupted by signal {int(signal.SIGTERM)}"


@pytest.mark.parametrize("when, runs", [("before", 0), ("after", 2)])
def test_the_record_memory_running_out_leaves_is_valid(validator, when, runs):
    if not FALLBACK_RECORD:
        pytest.fail("FALLBACK_RECORD is not set")
    done = subprocess.run([FALLBACK_RECORD, when], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    record = json.loads(done.stdout)
    assert errors(validator, record) == []
    assert record["exit_code"] == 4 and record["conditions"] is None and len(record["runs"]) == runs
    if runs:
        assert record["runs"][1]["score"] is None


def fixtures():
    return sorted(name for name in os.listdir(FIXTURES) if name.endswith(".json"))


@pytest.mark.parametrize("name", fixtures())
def test_compare_fixtures_are_records_of_a_known_version(validator, name):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as file:
        document = json.load(file)
    # Versions 1 and 2 are kept to show that tools/compare still reads them; version 3 is the schema's.
    assert document["schema_version"] in (1, 2, 3)
    if document["schema_version"] == 3:
        assert errors(validator, document) == []


def test_v3_fixtures_include_a_standard_and_a_stability_record():
    kinds = set()
    for name in fixtures():
        with open(os.path.join(FIXTURES, name), encoding="utf-8") as file:
            document = json.load(file)
        if document["schema_version"] == 3:
            kinds.add("stability" if "stability" in document and document["intervals"] else "standard")
    assert kinds == {"standard", "stability"}


def _set(path, value):
    def change(document):
        *parents, last = path
        for key in parents:
            document = document[key]
        document[last] = value
    return change


def _drop(path):
    def change(document):
        *parents, last = path
        for key in parents:
            document = document[key]
        del document[last]
    return change


# What the schema must refuse, each a fault a writer or a reader could make.
REFUSED = [
    ("an undeclared top-level field", "sse2-v3.json", _set(["a_field_nobody_declared"], 1)),
    ("an undeclared field in a run", "sse2-v3.json", _set(["runs", 0, "speed"], 1.0)),
    ("an undeclared field in the conditions", "sse2-v3.json", _set(["conditions", "model"], "x")),
    ("no processor model", "sse2-v3.json", _drop(["conditions", "processor_model"])),
    ("an older version", "sse2-v3.json", _set(["schema_version"], 2)),
    ("a score that is text", "sse2-v3.json", _set(["score"], "14152944")),
    ("a run without its verified flag", "sse2-v3.json", _drop(["runs", 0, "verified"])),
    ("an interval without its rate", "stability-v3.json", _drop(["intervals", 0, "m_iterations_per_s"])),
    ("an undeclared field in an interval", "stability-v3.json", _set(["intervals", 0, "clock"], 1)),
    ("a stability section without intervals", "stability-v3.json", _drop(["intervals"])),
    ("an unknown end of a stability run", "stability-v3.json", _set(["stability", "ended"], "done")),
    ("a processor reading with a text clock", "stability-v3.json",
     _set(["intervals", 0, "processors", 0, "khz"], "3.4 GHz")),
]


def as_version_4(change=None):
    """A version-3 fixture as version 4 writes it, then `change`d."""
    def make(document):
        document["schema_version"] = 4
        document["host"] = "node-7"
        stability_run = "stability" in document
        document["verdict_kind"] = "no-miscount" if stability_run else "verified"
        section = document.get("stability")
        document["stability_m_iterations_per_s"] = section["iterations"] / section["elapsed_us"] if section else None
        if change is not None:
            change(document)
    return make


def refused_line(document):
    document.update({"workers": None, "timing": None, "workers_per": None, "runs": [], "statistics": None,
                     "verified": False, "verdict_kind": None, "exit_code": 2, "score": None, "reason": "--frob",
                     "warnings": [], "conditions": None})


@pytest.mark.parametrize("name, change", [("sse2-v3.json", None), ("stability-v3.json", None),
                                          ("sse2-v3.json", refused_line)],
                         ids=["standard", "stability", "a refused command line"])
def test_version_4_takes_what_the_programs_write(validator, name, change):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as file:
        document = json.load(file)
    as_version_4(change)(document)
    assert errors(validator, document) == []


REFUSED += [
    ("version 4 without its host", "sse2-v3.json", as_version_4(_drop(["host"]))),
    ("version 4 without a verdict kind", "stability-v3.json", as_version_4(_drop(["verdict_kind"]))),
    ("an unknown verdict kind", "stability-v3.json", as_version_4(_set(["verdict_kind"], "ok"))),
    ("version 4 with a non-zero exit code and no reason", "stability-v3.json",
     as_version_4(lambda d: d.update({"exit_code": 130, "reason": None}))),
    ("version 4 with exit code 0 and a reason", "sse2-v3.json", as_version_4(_set(["reason"], "fine"))),
    ("a standard run with a stability rate", "sse2-v3.json", as_version_4(_set(["stability_m_iterations_per_s"], 1.0))),
    ("a host with a quote", "sse2-v3.json", as_version_4(_set(["host"], 'a"b'))),
    ("no workers in a run that ran", "sse2-v3.json", as_version_4(_set(["workers"], None))),
    ("no workers in version 3", "sse2-v3.json", lambda d: d.update({"workers": None, "exit_code": 2, "runs": [],
                                                                      "conditions": None, "timing": None,
                                                                      "workers_per": None})),
]


@pytest.mark.parametrize("name, change", [pytest.param(name, change, id=what) for what, name, change in REFUSED])
def test_schema_refuses_what_no_program_writes(validator, name, change):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as file:
        document = json.load(file)
    assert errors(validator, document) == []
    changed = copy.deepcopy(document)
    change(changed)
    assert errors(validator, changed) != []


def test_scaling_run_tells_its_curve_on_stderr_and_in_the_record(tmp_path, validator):
    """One real --scaling run of the widest program this processor runs, one run a count."""
    flags = cpu_flags()
    name = next(n for n in ("bench-avx512", "bench-avx2", "bench-sse2") if n not in WIDE or WIDE[n] in flags)
    done, record = run_for_record(tmp_path, [program(name), "--scaling", "--runs", "1"], stdout=subprocess.PIPE)
    check_record(validator, done, record, 0)
    scaling = record["scaling"]
    usable = int(record["conditions"]["usable_processors"])
    counts = sorted({2 ** i for i in range(8) if 2 ** i < usable} | {usable, 16})
    assert [point["workers"] for point in scaling["points"]] == counts
    assert scaling["all_core_workers"] == usable and scaling["runs_per_point"] == 1
    # The report line is the standard count's series, which is also the record's runs.
    standard = [point for point in scaling["points"] if point["standard"]]
    assert [point["workers"] for point in standard] == [16]
    assert len(record["runs"]) == 1 and record["score"] == standard[0]["statistics"]["median"]
    lines = done.stdout.splitlines()
    assert len(lines) == 2 and lines[1] == f"Speed [million iterations / second] : {record['score'] / 1000:.3f}  "
    # The table: a row a count, the record's figures in it.
    err = done.stderr.splitlines()
    head = err.index(f"{name}: scaling, the median of 1 run at each worker count:")
    assert err[head + 1].split() == ["workers", "M", "iterations/s", "speed-up", "efficiency", "processors"]
    for line, point in zip(err[head + 2:], scaling["points"]):
        cells = line.split()
        assert cells[:4] == [str(point["workers"]), f"{point['m_iterations_per_s']:.3f}", f"{point['speed_up']:.2f}",
                             f"{point['efficiency']:.2f}"], line
        assert ("(the report line)" in line) == point["standard"], line
    assert "(the report line: this count's median of the scaling curve)" in err[-1]
    shared = scaling["shared_processors"]
    assert (shared["line"] is not None) == (shared["measured_short"] or bool(shared["smt_sibling_groups"]))
    if shared["line"] is not None:
        assert shared["line"] in record["warnings"] and shared["line"] in err
