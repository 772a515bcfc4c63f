"""The Slurm recipes of docs/fleet/ on a real cluster of Debian's daemons: munged, slurmctld and
three slurmd nodes on this host, in a network namespace of their own that has only loopback,
under a temporary folder. The health check drains a node with its verdict and resumes only the
nodes it drained; a job array gathers records that tools/compare reads."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
RECIPES = os.path.join(ROOT, "docs", "fleet")
COMPARE = os.path.join(ROOT, "tools", "compare")
PROGRAMS = os.environ.get("BENCH_PROGRAM_DIR", os.path.join(ROOT, "build", "release"))
SSE2 = os.path.join(PROGRAMS, "bench-sse2")
NODES = ("n1", "n2", "n3")
# The recipe's prefix, by which it knows the drains that are its own.
PREFIX = "bench-check:"

# Each command and the package that brings it.
COMMANDS = {"munged": "munge", "mungekey": "munge", "slurmctld": "slurmctld", "slurmd": "slurmd",
            **{command: "slurm-client" for command in ("sbatch", "sinfo", "scontrol", "squeue", "scancel")},
            **{command: "util-linux" for command in ("unshare", "nsenter", "taskset")}, "ip": "iproute2"}


def stop(process, name):
    """Ends a daemon this test started, by its PID; SIGKILL if SIGTERM is not enough."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
    assert process.poll() is not None, name


def wait_for(condition, what, timeout=30, logs=lambda: ""):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not within {timeout} s\n{logs()}")
        time.sleep(0.1)


def node_processors():
    """Each node's share of this process's processors (all of them each when there are fewer than
    three), so that the three health checks do not load one another."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < len(NODES):
        return {node: allowed for node in NODES}
    share = len(allowed) // len(NODES)
    return {node: allowed[i * share:(i + 1) * share] for i, node in enumerate(NODES)}


class Cluster:
    def __init__(self, folder):
        self.folder = folder
        self.conf = os.path.join(folder, "slurm.conf")
        self.env = dict(os.environ, SLURM_CONF=self.conf)
        self.daemons = {}  # name -> Popen, in the order they started
        self.namespace = None
        self.processors = node_processors()

    # Every daemon and command runs in the namespace, whose only interface is loopback.
    def inside(self, command):
        return ["nsenter", f"--net=/proc/{self.namespace.pid}/ns/net", "--", *command]

    def run(self, *command, check=True):
        done = subprocess.run(self.inside(command), env=self.env, capture_output=True, text=True, timeout=60,
                              cwd=self.folder)
        if check:
            assert done.returncode == 0, f"{command}: {done.stderr}\n{self.logs()}"
        return done

    def start(self, name, *command):
        log = open(os.path.join(self.folder, f"{name}.out"), "w")
        with log:
            self.daemons[name] = subprocess.Popen(self.inside(command), env=self.env, stdout=log,
                                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def stop_all(self):
        # A job left by a failed test would outlive slurmd in its slurmstepd.
        if "slurmctld" in self.daemons and self.daemons["slurmctld"].poll() is None:
            jobs = self.run("squeue", "--noheader", "--format=%A", check=False).stdout.split()
            if jobs:
                self.run("scancel", *jobs, check=False)
                try:
                    wait_for(lambda: not self.run("squeue", "--noheader", check=False).stdout.strip(), "jobs ended",
                             timeout=15)
                except AssertionError:
                    pass
        try:
            for name in reversed(list(self.daemons)):
                stop(self.daemons.pop(name), name)
        finally:
            if self.namespace:
                stop(self.namespace, "namespace")
                self.namespace = None

    def logs(self):
        text = []
        for name in sorted(os.listdir(self.folder)):
            if name.endswith((".log", ".out")) or name.startswith("check-"):
                with open(os.path.join(self.folder, name), errors="replace") as file:
                    text.append(f"--- {name}\n" + "".join(file.readlines()[-15:]))
        return "\n".join(text)

    def states(self):
        done = self.run("sinfo", "--noheader", "--Node", "--format=%N %T")
        return dict(line.split() for line in done.stdout.splitlines())

    def settle(self, expected):
        """Waits for the nodes' states: a restarted slurmd answers the controller's pings a little
        after its registration ("idle*" until then)."""
        last = {}
        def reached():
            last.update(self.states())
            return last == expected
        wait_for(reached, f"states {expected}", timeout=20, logs=lambda: f"states {last}\n{self.logs()}")

    def job_state(self, job):
        shown = self.run("scontrol", "--oneliner", "show", "job", job).stdout
        return re.search(r"JobState=(\S+) Reason=([^ ,]+)", shown).groups()

    def reasons(self):
        done = self.run("sinfo", "--list-reasons", "--noheader", "--format=%N|%E")
        return dict(line.split("|", 1) for line in done.stdout.splitlines())

    def checks_ended(self, node):
        path = os.path.join(self.folder, f"check-{node}.times")
        if not os.path.exists(path):
            return 0
        with open(path) as file:
            return sum(1 for line in file if line.startswith("end "))

    def check_times(self, node):
        with open(os.path.join(self.folder, f"check-{node}.times")) as file:
            stamps = [float(line.split()[1]) for line in file]
        return [end - start for start, end in zip(stamps[0::2], stamps[1::2])]

    def set_fault(self, node, arguments):
        """The options the node's next health check adds to its run, read by the test's wrapper."""
        with open(os.path.join(self.folder, f"check-{node}.options"), "w") as file:
            file.write(arguments)

    def start_node(self, node):
        self.start(f"slurmd-{node}", "slurmd", "-D", "-N", node, "-f", self.conf)

    def restart_node_and_check(self, node):
        """slurmd runs the health check as it starts: a restart is a check on demand."""
        ended, registered = self.checks_ended(node), self.registered(node)
        stop(self.daemons.pop(f"slurmd-{node}"), node)
        time.sleep(1)  # slurmd's start time, by which its registration is seen, counts seconds
        self.start_node(node)
        wait_for(lambda: self.checks_ended(node) > ended, f"{node}'s health check", logs=self.logs)
        wait_for(lambda: self.registered(node) != registered and not self.states()[node].endswith("*"),
                 f"{node} registered again", logs=self.logs)

    def registered(self, node):
        shown = self.run("scontrol", "--oneliner", "show", "node", node).stdout
        return re.search(r"SlurmdStartTime=(\S+)", shown).group(1)

    def write_files(self):
        folder = self.folder
        # The test's wrappers: the recipe runs unchanged, told the cluster's configuration and a
        # program that runs on the node's processors with the options the test chose for it.
        with open(os.path.join(folder, "bench"), "w") as file:
            cases = "".join(f"    {node}) processors={','.join(map(str, cpus))} ;;\n"
                            for node, cpus in self.processors.items())
            file.write(f"""#!/bin/sh
case $SLURMD_NODENAME in
{cases}esac
options=$(cat {folder}/check-$SLURMD_NODENAME.options 2>/dev/null)
# Each node a machine of its own, its runs unseen by the other nodes'.
export BENCH_LOCK_FILE={folder}/run-$SLURMD_NODENAME.lock
exec taskset -c $processors {SSE2} $options "$@"
""")
        with open(os.path.join(folder, "health-check"), "w") as file:
            file.write(f"""#!/bin/sh
export SLURM_CONF={self.conf} BENCH={folder}/bench BENCH_DEADLINE=5s BENCH_RECORDS={folder}/checks
times={folder}/check-$SLURMD_NODENAME.times
echo "start $(date +%s.%N)" >> $times
{RECIPES}/health-check 2>> {folder}/check-$SLURMD_NODENAME.err
echo "end $(date +%s.%N)" >> $times
""")
        for name in ("bench", "health-check"):
            os.chmod(os.path.join(folder, name), 0o755)
        nodes = "".join(f"NodeName={node} NodeHostname=localhost NodeAddr=127.0.0.1 Port={17001 + i} CPUs=1\n"
                        for i, node in enumerate(NODES))
        with open(self.conf, "w") as file:
            file.write(f"""ClusterName=benchtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=6817
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={folder}/munge/socket
StateSaveLocation={folder}/state
SlurmdSpoolDir={folder}/spool/%n
SlurmctldPidFile={folder}/slurmctld.pid
SlurmdPidFile={folder}/slurmd-%n.pid
SlurmctldLogFile={folder}/slurmctld.log
SlurmdLogFile={folder}/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
HealthCheckProgram={folder}/health-check
HealthCheckInterval=3600
HealthCheckNodeState=ANY
{nodes}PartitionName=test Nodes={",".join(NODES)} Default=YES MaxTime=INFINITE State=UP
""")
        for sub in ("munge", "state", "checks", *(f"spool/{node}" for node in NODES)):
            os.makedirs(os.path.join(folder, sub))
        # munged wants its socket's folder open to all.
        os.chmod(os.path.join(folder, "munge"), 0o755)

    def start_all(self):
        # Slurm resolves even numeric addresses with AI_ADDRCONFIG, which glibc answers only where
        # an IPv4 address other than 127.0.0.1 exists: a second one on loopback.
        setup = "ip link set lo up && ip addr add 127.0.0.2/8 dev lo && echo up && exec sleep 86400"
        self.namespace = subprocess.Popen(["unshare", "--net", "sh", "-c", setup],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if self.namespace.stdout.readline().strip() != "up":
            reason = self.namespace.stderr.read() if self.namespace.wait(timeout=10) is not None else ""
            self.namespace = None
            pytest.skip(f"no network namespace of loopback alone: {reason.strip()}")

        munge = os.path.join(self.folder, "munge")
        subprocess.run(["mungekey", "--create", f"--keyfile={munge}/key"], check=True, capture_output=True)
        self.start("munged", "munged", "--foreground", f"--socket={munge}/socket", f"--key-file={munge}/key",
                   f"--pid-file={munge}/pid", f"--log-file={munge}/log", f"--seed-file={munge}/seed")
        if not self.running_until(lambda: os.path.exists(f"{munge}/socket"), "munged"):
            pytest.skip(f"munged did not start:\n{self.logs()}")

        self.start("slurmctld", "slurmctld", "-D", "-c", "-f", self.conf)
        if not self.running_until(lambda: self.run("scontrol", "ping", check=False).returncode == 0, "slurmctld"):
            pytest.skip(f"slurmctld did not start:\n{self.logs()}")
        for node in NODES:
            self.start_node(node)
        for node in NODES:
            if not self.running_until(lambda: self.checks_ended(node) > 0, f"slurmd-{node}"):
                pytest.skip(f"slurmd {node} did not start or run its health check:\n{self.logs()}")

    def running_until(self, condition, name, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return True
            if self.daemons[name].poll() is not None:
                return False
            time.sleep(0.1)
        return False


@pytest.fixture(scope="module")
def cluster():
    missing = sorted({package for command, package in COMMANDS.items() if shutil.which(command) is None})
    if missing:
        pytest.skip(f"missing packages {' '.join(missing)} (scripts/setup --test-tools)")
    if os.geteuid() != 0:
        pytest.skip("slurmd runs jobs as their users and the namespace needs root: run as root")
    # A short path: the daemons' sockets have a length limit.
    folder = tempfile.mkdtemp(prefix="bench-fleet-")
    os.chmod(folder, 0o755)
    cluster = Cluster(folder)
    try:
        cluster.write_files()
        # n2's first check, as slurmd starts, finds a fault on the node's first processor.
        cluster.set_fault("n2", f"--inject-fault {cluster.processors['n2'][0]}")
        started = time.monotonic()
        cluster.start_all()
        cluster.start_seconds = time.monotonic() - started
        yield cluster
    finally:
        cluster.stop_all()
        shutil.rmtree(folder, ignore_errors=True)


def record(path):
    with open(path) as file:
        return json.load(file)


def test_a_fault_drains_only_its_node_with_the_verdict_and_a_clean_check_resumes_it(cluster):
    print(f"cluster start with its first health checks: {cluster.start_seconds:.2f} s")
    faulty = cluster.processors["n2"][0]
    cluster.settle({"n1": "idle", "n2": "drained", "n3": "idle"})
    verdict = record(os.path.join(cluster.folder, "checks", "n2.json"))["stability"]["verdict"]
    assert re.match(fr"miscounts on processor {faulty} only, all injected", verdict), verdict
    assert cluster.reasons() == {"n2": f"{PREFIX} FAULT processor {faulty} miscounted, injected by --inject-fault"}
    for node in ("n1", "n3"):
        assert record(os.path.join(cluster.folder, "checks", f"{node}.json"))["exit_code"] == 0

    # A job for the drained node waits, and runs once the node is resumed.
    job = cluster.run("sbatch", "--parsable", "--nodelist=n2", "--wrap=true").stdout.strip()
    wait_for(lambda: cluster.job_state(job) == ("PENDING", "ReqNodeNotAvail"), f"job {job} held", logs=cluster.logs)

    cluster.set_fault("n2", "")
    cluster.restart_node_and_check("n2")
    print(f"one health check: {cluster.check_times('n2')[-1]:.2f} s")
    cluster.settle({node: "idle" for node in NODES})
    assert cluster.reasons() == {}
    wait_for(lambda: cluster.job_state(job) == ("COMPLETED", "None"), f"job {job} run", logs=cluster.logs)


def test_the_check_resumes_no_drain_but_its_own_and_an_unknown_changes_nothing(cluster):
    cluster.run("scontrol", "update", "nodename=n3", "state=drain", "reason=memory replaced")
    cluster.set_fault("n1", f"--inject-fault {cluster.processors['n1'][0]}")
    cluster.restart_node_and_check("n1")
    cluster.restart_node_and_check("n3")
    fault = cluster.reasons()["n1"]
    assert fault == f"{PREFIX} FAULT processor {cluster.processors['n1'][0]} miscounted, injected by --inject-fault", fault
    assert cluster.reasons() == {"n1": fault, "n3": "memory replaced"}

    # A check that cannot tell (here the program refuses its options: exit 2) neither resumes
    # the node it drained nor drains a sound one.
    for node in ("n1", "n2"):
        cluster.set_fault(node, "--no-such-option")
        cluster.restart_node_and_check(node)
    cluster.settle({"n1": "drained", "n2": "idle", "n3": "drained"})
    assert cluster.reasons() == {"n1": fault, "n3": "memory replaced"}
    with open(os.path.join(cluster.folder, "check-n2.err")) as file:
        assert "n2: UNKNOWN usage: unknown argument '--no-such-option'" in file.read()

    # A fault on a node another reason holds leaves that reason.
    cluster.set_fault("n3", f"--inject-fault {cluster.processors['n3'][0]}")
    cluster.restart_node_and_check("n3")
    assert cluster.reasons()["n3"] == "memory replaced"

    for node in ("n1", "n2", "n3"):
        cluster.set_fault(node, "")
    cluster.restart_node_and_check("n1")
    cluster.run("scontrol", "update", "nodename=n3", "state=resume")
    cluster.settle({node: "idle" for node in NODES})


def test_a_job_array_gathers_one_record_per_task_that_tools_compare_reads(cluster, tmp_path):
    baseline = tmp_path / "baseline"
    baseline.mkdir()
    done = subprocess.run([SSE2, "--json", str(baseline / "here.json")], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr

    records = tmp_path / "records"
    env = dict(BENCH=SSE2, BENCH_COMPARE=COMPARE)
    done = subprocess.run(cluster.inside([os.path.join(RECIPES, "submit-array"), "4", str(records), str(baseline)]),
                          env=dict(cluster.env, **env), capture_output=True, text=True, timeout=60, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    array, compare = done.stdout.split()

    def job_states():
        lines = [line for job in (array, compare)
                 for line in cluster.run("scontrol", "--oneliner", "show", "job", job).stdout.splitlines()]
        return [re.search(r"JobState=(\S+) .*ExitCode=(\S+)", line).groups() for line in lines]
    wait_for(lambda: all(state not in ("PENDING", "RUNNING", "COMPLETING") for state, _ in job_states()),
             "the array and the comparison", timeout=120, logs=cluster.logs)
    assert job_states() == [("COMPLETED", "0:0")] * 5, cluster.logs()

    written = sorted(path.name for path in records.glob("*.json"))
    assert [re.sub(r"-n[123]\.json$", "", name) for name in written] == [f"{array}_{task}" for task in range(1, 5)]
    runs = [record(records / name) for name in written]
    assert all(run["exit_code"] == 0 and run["verified"] for run in runs)

    compared = (records / "compare.out").read_text()
    label = str(records)
    assert re.search(fr"^{re.escape(label)} +4 ", compared, re.M), compared
    assert re.search(fr"^{re.escape(str(baseline))} +1 ", compared, re.M), compared
    scores = sorted(run["runs"][0]["m_iterations_per_s"] for run in runs)
    low, high = (float(x) for x in re.search(fr"^{re.escape(label)} .* ([0-9.]+) - ([0-9.]+) ", compared,
                                                re.M).groups())
    assert (low, high) == pytest.approx((scores[0], scores[-1]), abs=0.001)
