"""--prometheus files served by Debian's prometheus-node-exporter through its textfile collector,
on loopback, with every other collector off: the samples of a standard run and of a stability run
read back over HTTP agree with their records, and promtool passes each file."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import time
import urllib.request

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PROGRAMS = os.environ.get("BENCH_PROGRAM_DIR", os.path.join(ROOT, "build", "release"))
SSE2 = os.path.join(PROGRAMS, "bench-sse2")

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def samples(text):
    """Each sample as (name, labels as a sorted tuple) -> value; the exporter orders labels its own way."""
    read = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE.match(line)
        assert match, line
        name, labels, value = match.groups()
        key = (name, tuple(sorted(LABEL.findall(labels or ""))))
        assert key not in read, f"served twice: {line}"
        read[key] = float(value)
    return read


def sample(read, name, **labels):
    key = (name, tuple(sorted(labels.items())))
    assert key in read, f"{key} not served; served: {sorted(k for k in read if k[0] == name)}"
    return read[key]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Exporter:
    def __init__(self, folder):
        self.textfiles = folder / "textfiles"
        self.textfiles.mkdir()
        self.log = folder / "exporter.log"
        self.url = None
        self.process = None

    def start(self):
        port = free_port()
        self.url = f"http://127.0.0.1:{port}/metrics"
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                ["prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{port}", "--web.disable-exporter-metrics",
                 "--collector.disable-defaults", "--collector.textfile",
                 f"--collector.textfile.directory={self.textfiles}"],
                stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return f"it exited {self.process.returncode}: {self.log.read_text()}"
            try:
                self.scrape()
                return None
            except OSError:
                time.sleep(0.1)
        return f"it did not answer on {self.url} within 15 s: {self.log.read_text()}"

    def scrape(self):
        with urllib.request.urlopen(self.url, timeout=5) as response:
            return response.read().decode()

    def stop(self):
        """Ends the exporter this test started, by its PID; SIGKILL if SIGTERM is not enough."""
        if self.process is None or self.process.poll() is not None:
            return
        os.kill(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.kill(self.process.pid, signal.SIGKILL)
            self.process.wait()


@pytest.fixture
def exporter(tmp_path):
    for command, package in (("prometheus-node-exporter", "prometheus-node-exporter"), ("promtool", "prometheus")):
        if shutil.which(command) is None:
            pytest.skip(f"{command} is missing (package {package}: scripts/setup --test-tools)")
    served = Exporter(tmp_path)
    try:
        # Another process may take the free port between the probe and the exporter's bind.
        for _ in range(3):
            failure = served.start()
            if failure is None:
                break
        if failure is not None:
            pytest.skip(f"prometheus-node-exporter cannot start: {failure}")
        yield served
    finally:
        served.stop()


def run(*command):
    headless = {name: value for name, value in os.environ.items() if name != "DISPLAY"}
    return subprocess.run(command, capture_output=True, text=True, timeout=300, env=headless)


def test_node_exporter_serves_a_standard_and_a_stability_runs_metrics(exporter, tmp_path):
    faulty = min(os.sched_getaffinity(0))
    started = time.time()
    standard_file = exporter.textfiles / "bench-sse2.prom"
    standard = run(SSE2, "--json", str(tmp_path / "standard.json"), "--prometheus", str(standard_file))
    assert standard.returncode == 0, standard.stderr
    stability_file = exporter.textfiles / "bench-sse2-check.prom"
    stability = run(SSE2, "--duration", "1s", "--inject-fault", str(faulty), "--json", str(tmp_path / "stability.json"),
                    "--prometheus", str(stability_file))
    assert stability.returncode == 3, stability.stderr
    ended = time.time()

    for path in (standard_file, stability_file):
        with open(path) as text:
            lint = subprocess.run(["promtool", "check", "metrics"], stdin=text, capture_output=True, text=True)
        assert (lint.returncode, lint.stdout + lint.stderr) == (0, ""), path.read_text()

    served = samples(exporter.scrape())
    # The collector read both files, and only them: the files written beside them and renamed are gone.
    assert sample(served, "node_textfile_scrape_error") == 0
    assert sorted(labels for name, labels in served if name == "node_textfile_mtime_seconds") == [
        (("file", str(path)),) for path in sorted((stability_file, standard_file))]

    record = json.loads((tmp_path / "standard.json").read_text())
    run_labels = {"program": "bench-sse2", "mode": "standard"}
    assert sample(served, "mandelbrot_bench_info", kernel="sse2", version=record["version"], **run_labels) == 1
    assert sample(served, "mandelbrot_bench_exit_code", **run_labels) == 0
    assert sample(served, "mandelbrot_bench_verified", **run_labels) == 1
    assert sample(served, "mandelbrot_bench_score_iterations_per_second", **run_labels) == record["score"] * 1000
    start = sample(served, "mandelbrot_bench_start_time_seconds", **run_labels)
    assert started - 1 <= start <= ended
    assert 0 < sample(served, "mandelbrot_bench_duration_seconds", **run_labels) <= ended - started + 1

    record = json.loads((tmp_path / "stability.json").read_text())
    check_labels = {"program": "bench-sse2", "mode": "all-core"}
    assert sample(served, "mandelbrot_bench_exit_code", **check_labels) == 3
    assert sample(served, "mandelbrot_bench_verified", **check_labels) == 0
    assert ("mandelbrot_bench_score_iterations_per_second", tuple(sorted(check_labels.items()))) not in served
    ran = record["stability"]
    assert sample(served, "mandelbrot_bench_stability_rate_iterations_per_second", **check_labels) == pytest.approx(
        ran["iterations"] * 1e6 / ran["elapsed_us"], rel=1e-6)
    # Miscounts that were all injected are no finding of the machine's: the run proves the check.
    assert sample(served, "mandelbrot_bench_stability_finding", finding="no-miscount", **check_labels) == 1
    assert ran["processors"], ran
    for tally in ran["processors"]:
        place = {key: str(tally[key]) for key in ("core", "package") if tally[key] is not None}
        labels = dict(check_labels, processor=str(tally["processor"]), **place)
        assert sample(served, "mandelbrot_bench_processor_rows_checked", **labels) == tally["rows_checked"]
        miscounts = sample(served, "mandelbrot_bench_processor_miscounts", **labels)
        assert miscounts == tally["miscounts"] and (miscounts > 0) == (tally["processor"] == faulty), tally
