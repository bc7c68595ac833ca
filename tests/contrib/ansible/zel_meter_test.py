#!/usr/bin/env python3
"""The zel_meter module and the example playbook against zel-sim gateways on 127.0.0.1.

Three gateways (two carrying RTU frames in TCP, one Modbus TCP) with several meters each, in an
inventory of sites and gateways, played with forks above 1: check mode reports changes and
writes nothing, the first run writes every meter, the second run writes nothing; a meter that
does not answer fails the task with zelctl's message; the module's documentation renders.

Usage: zel_meter_test.py SOURCE-DIR PROGRAM-DIR
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE, PROGRAMS = sys.argv[1], sys.argv[2]
CONTRIB = os.path.join(SOURCE, "contrib", "ansible")
EXAMPLES = os.path.join(CONTRIB, "examples")
ZELCTL = os.path.join(PROGRAMS, "zelctl")

# Each gateway: its link, its bus (zel-sim --bus) and the meters of its inventory.
GATEWAYS = {
    "gw-a": ("tcp", "site_a",
             [{"model": "three", "station": 1, "portConfig": 0},
              {"model": "three", "station": 2, "portConfig": 0},
              {"model": "one", "station": 3, "portConfig": 0}],
             [{"station": 1, "template": "incomer.json"},
              {"station": 2, "template": "feeder.json"},
              {"station": 3, "template": "lighting.json"}]),
    "gw-b": ("tcp", "site_a",
             [{"model": "three", "station": 1, "portConfig": 0},
              {"model": "three", "station": 2, "portConfig": 0}],
             [{"station": 1, "template": "feeder.json"},
              {"station": 2, "profile": "gw-north-2-meter-2.json"}]),
    "gw-c": ("modbus-tcp", "site_b",
             [{"model": "three", "station": 5, "portConfig": 0},
              {"model": "three", "station": 6, "portConfig": 0}],
             [{"station": 5, "template": "incomer.json"},
              {"station": 6, "template": "feeder.json"}]),
}
METERS = sum(len(g[3]) for g in GATEWAYS.values())

failures = []
checks = []


def check(condition, what, detail=""):
    checks.append(what)
    if not condition:
        failures.append(what)
        print("FAILED: %s\n%s" % (what, detail), file=sys.stderr)


def run(argv, env, **kwargs):
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=300, **kwargs)


def start_gateway(work, name, link, bus):
    bus_file = os.path.join(work, name + ".bus.json")
    with open(bus_file, "w") as f:
        json.dump(bus, f)
    sim = subprocess.Popen(
        [os.path.join(PROGRAMS, "zel-sim"), "--bus", bus_file, "--" + link, "0",
         "--state", os.path.join(work, name + ".state")],
        stdout=subprocess.PIPE, text=True)
    announced = sim.stdout.readline().split()  # "tcp 127.0.0.1:40123"
    if len(announced) != 2 or announced[0] != link:
        raise RuntimeError("zel-sim for %s did not come up: %s" % (name, announced))
    return sim, announced[1]


def write_inventory(work, addresses):
    inventory = os.path.join(work, "inventory")
    os.makedirs(os.path.join(inventory, "group_vars"))
    os.makedirs(os.path.join(inventory, "host_vars"))
    sites = {}
    for name, (_, site, _, _) in GATEWAYS.items():
        sites.setdefault(site, {"hosts": {}})["hosts"][name] = None
    with open(os.path.join(inventory, "hosts.yml"), "w") as f:
        json.dump({"zel_gateways": {"children": sites}}, f)  # JSON is YAML
    with open(os.path.join(inventory, "group_vars", "zel_gateways.yml"), "w") as f:
        json.dump({"ansible_connection": "local",
                   "ansible_python_interpreter": "{{ ansible_playbook_python }}",
                   "zel_profiles": os.path.join(EXAMPLES, "profiles"),
                   "zel_zelctl": ZELCTL}, f)
    for name, (link, _, _, meters) in GATEWAYS.items():
        with open(os.path.join(inventory, "host_vars", name + ".yml"), "w") as f:
            json.dump({"zel_link": link, "zel_address": addresses[name], "zel_meters": meters}, f)
    return os.path.join(inventory, "hosts.yml")


def playbook(env, inventory, *extra):
    result = run(["ansible-playbook", "-i", inventory, "--forks", "3",
                  os.path.join(EXAMPLES, "commission.yml")] + list(extra), env)
    items = re.findall(r"^(changed|ok|failed): \[(gw-[abc])\] => \(item=station (\d+)\)",
                       result.stdout, re.M)
    return result, items


def state_files(work):
    """Each gateway's state file as it stands: a confirmed write makes or replaces it."""
    seen = {}
    for name in GATEWAYS:
        path = os.path.join(work, name + ".state")
        if os.path.exists(path):
            info = os.stat(path)
            with open(path) as f:
                seen[name] = (info.st_ino, info.st_mtime_ns, f.read())
        else:
            seen[name] = None
    return seen


def profile_of(template):
    with open(os.path.join(EXAMPLES, "profiles", template)) as f:
        return json.load(f)["electrical"]


def main():
    work = tempfile.mkdtemp(prefix="zel-ansible-")
    gateways = []
    try:
        env = dict(os.environ,
                   ANSIBLE_LIBRARY=os.path.join(CONTRIB, "library"),
                   ANSIBLE_LOCAL_TEMP=os.path.join(work, "ansible-local"),
                   ANSIBLE_REMOTE_TMP=os.path.join(work, "ansible-remote"),
                   ANSIBLE_NOCOLOR="1",
                   ANSIBLE_RETRY_FILES_ENABLED="0",
                   ANSIBLE_LOCALHOST_WARNING="0",
                   XDG_CONFIG_HOME=os.path.join(work, "config"))
        addresses = {}
        for name, (link, _, bus, _) in GATEWAYS.items():
            sim, addresses[name] = start_gateway(work, name, link, bus)
            gateways.append(sim)
        inventory = write_inventory(work, addresses)

        doc = run(["ansible-doc", "-M", os.path.join(CONTRIB, "library"), "zel_meter"], env)
        check(doc.returncode == 0 and "ZEL" in doc.stdout, "ansible-doc renders the module",
              doc.stdout + doc.stderr)

        # Check mode: every meter would change, nothing is written.
        result, items = playbook(env, inventory, "--check", "--diff")
        check(result.returncode == 0, "check mode runs", result.stdout + result.stderr)
        check(len(items) == METERS and all(i[0] == "changed" for i in items),
              "check mode reports a change for every meter", result.stdout)
        check("+ratio[0]: 400" in result.stdout and "-ratio[0]: 100" in result.stdout,
              "diff mode shows the values before and after", result.stdout)
        check(all(v is None for v in state_files(work).values()),
              "check mode writes nothing", str(state_files(work)))

        # The first run writes every meter.
        result, items = playbook(env, inventory)
        check(result.returncode == 0, "the first run succeeds", result.stdout + result.stderr)
        check(len(items) == METERS and all(i[0] == "changed" for i in items),
              "the first run changes every meter", result.stdout)
        for name, (link, _, _, meters) in GATEWAYS.items():
            for meter in meters:
                read = run([ZELCTL, "read", "--" + link, addresses[name],
                            "--station", str(meter["station"]), "--json"], env)
                held = json.loads(read.stdout) if read.returncode == 0 else {}
                wanted = profile_of(meter.get("template") or meter.get("profile"))
                check(held.get("ratio") == wanted["ratio"],
                      "%s station %d holds its profile" % (name, meter["station"]),
                      read.stdout + read.stderr)

        # The second run writes nothing.
        before = state_files(work)
        result, items = playbook(env, inventory)
        check(result.returncode == 0, "the second run succeeds", result.stdout + result.stderr)
        check(len(items) == METERS and all(i[0] == "ok" for i in items),
              "the second run changes nothing", result.stdout)
        check(re.search(r"changed=[1-9]", result.stdout) is None,
              "the recap counts no change", result.stdout)
        check(state_files(work) == before, "the second run writes nothing")

        # A meter that does not answer fails its task with zelctl's words.
        failed = run(["ansible", "localhost", "-c", "local",
                      "-e", "ansible_python_interpreter=" + sys.executable,
                      "-m", "zel_meter", "-a",
                      json.dumps({"link": "modbus-tcp", "address": addresses["gw-c"],
                                  "station": 99, "zelctl": ZELCTL,
                                  "profile": os.path.join(EXAMPLES, "profiles", "feeder.json")})],
                     env)
        check(failed.returncode != 0 and "no correct reply from station 99" in failed.stdout,
              "a silent meter fails the task with zelctl's message", failed.stdout)
    finally:
        for sim in gateways:
            sim.terminate()
            sim.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (len(checks) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
