"""docs/fleet/bench.yml run by Debian's Ansible on three hosts of local connection: every record
fetched, and the host whose run found a fault failed with its verdict after its record came."""

import json
import os
import shutil
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
PLAYBOOK = os.path.join(ROOT, "docs", "fleet", "bench.yml")
PROGRAMS = os.environ.get("BENCH_PROGRAM_DIR", os.path.join(ROOT, "build", "release"))
SSE2 = os.path.join(PROGRAMS, "bench-sse2")


def test_the_playbook_fetches_every_hosts_record_and_fails_the_faulty_host(tmp_path):
    if shutil.which("ansible-playbook") is None:
        pytest.skip("ansible-playbook is missing (package ansible: scripts/setup --test-tools)")
    (tmp_path / "inventory").write_text(f"""[fleet]
h1
h2 bench_options="--duration 1s --inject-fault {min(os.sched_getaffinity(0))}"
h3
[fleet:vars]
ansible_connection=local
ansible_python_interpreter=/usr/bin/python3
""")
    # Ansible's own files stay in the test's folder; no configuration of this machine is read.
    home = tmp_path / "ansible"
    (tmp_path / "ansible.cfg").write_text("")
    env = dict(os.environ, ANSIBLE_CONFIG=str(tmp_path / "ansible.cfg"), ANSIBLE_HOME=str(home),
               ANSIBLE_LOCAL_TEMP=str(home / "tmp"), ANSIBLE_REMOTE_TEMP=str(home / "remote"),
               ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0")
    records = tmp_path / "records"
    done = subprocess.run(["ansible-playbook", "-i", "inventory", PLAYBOOK, "-e", f"bench={SSE2}",
                           "-e", f"records={records}"], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=300)
    # 2: a host failed.
    assert done.returncode == 2, done.stdout + done.stderr

    assert sorted(path.name for path in records.iterdir()) == ["h1.json", "h2.json", "h3.json"]
    fetched = {host: json.loads((records / f"{host}.json").read_text()) for host in ("h1", "h2", "h3")}
    for host in ("h1", "h3"):
        assert (fetched[host]["exit_code"], fetched[host]["verified"], "stability" in fetched[host]) == (0, True, False)
    faulty = fetched["h2"]
    assert faulty["exit_code"] == 3 and faulty["stability"]["injected_processors"] == [min(os.sched_getaffinity(0))]

    failed = [line for line in done.stdout.splitlines() if line.startswith("fatal: ")]
    assert len(failed) == 1 and failed[0].startswith("fatal: [h2]: FAILED!"), done.stdout
    assert f"exited 3: bench-sse2: verdict: {faulty['stability']['verdict']}" in failed[0]
    recap = {line.split()[0]: line for line in done.stdout.splitlines() if " : ok=" in line}
    assert [host for host, line in sorted(recap.items()) if "failed=0" not in line] == ["h2"], recap
