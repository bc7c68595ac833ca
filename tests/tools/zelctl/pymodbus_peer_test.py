#!/usr/bin/python3
"""zelctl against pymodbus (pymodbus_meter.py), an independent Modbus stack standing in for a
ZEL Three: reads over Modbus TCP and RTU frames in TCP give the meter's values; a changed
profile is applied, verified and then found held over the other link; pymodbus's own exception
and its silence for a unit it does not serve are reported with their reason and exit status;
scan finds exactly the units that answer.

Usage: pymodbus_peer_test.py PROGRAM-DIR
"""

import json
import os
import subprocess
import sys
import tempfile
import time

PROGRAMS = sys.argv[1]
ZELCTL = os.path.join(PROGRAMS, "zelctl")
METER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pymodbus_meter.py")

failures = []


def check(condition, what, detail=""):
    if not condition:
        failures.append(what)
        print("FAILED: %s\n%s" % (what, detail), file=sys.stderr)
    else:
        print("ok   %s" % what)


def zelctl(*args):
    started = time.monotonic()
    run = subprocess.run([ZELCTL, *args], capture_output=True, text=True, timeout=60)
    return run, time.monotonic() - started


def start_meter():
    meter = subprocess.Popen([sys.executable, METER], stdout=subprocess.PIPE, text=True)
    ports = {}
    deadline = time.monotonic() + 20
    while len(ports) < 2 and time.monotonic() < deadline:
        line = meter.stdout.readline()
        if not line:
            break
        name, port = line.split()
        ports[name] = "127.0.0.1:" + port
    return meter, ports


def main():
    meter, ports = start_meter()
    try:
        if len(ports) < 2:
            check(False, "pymodbus serves the meter on both links", repr(ports))
            return
        modbus_tcp = ["--modbus-tcp", ports["modbus-tcp"]]
        rtu_tcp = ["--tcp", ports["rtu-tcp"]]

        for name, link in (("Modbus TCP", modbus_tcp), ("RTU over TCP", rtu_tcp)):
            run, _ = zelctl("read", "--json", *link)
            values = json.loads(run.stdout) if run.returncode == 0 else {}
            check(values.get("modelName") == "ZEL Three" and values.get("hwVersion") == "1.2"
                  and values.get("swVersion") == "10.5" and values.get("ratio") == [100, 101, 102]
                  and values.get("threshold") == [2305, 50, 400, 15]
                  and values.get("delay") == [10, 11, 12, 30]
                  and values.get("measure") == [1, 2, 3, 1],
                  "read over %s gives the meter's values" % name, run.stdout + run.stderr)

        with tempfile.TemporaryDirectory() as scratch:
            held = os.path.join(scratch, "held.json")
            wanted = os.path.join(scratch, "wanted.json")
            run, _ = zelctl("save", *modbus_tcp, "-o", held)
            check(run.returncode == 0, "save over Modbus TCP", run.stderr)
            with open(held) as file:
                profile = json.load(file)
            profile["electrical"]["workingMode"] = 1
            profile["electrical"]["ratio"] = [150, 200, 250]
            profile["electrical"]["threshold"][0] = 2311
            profile["electrical"]["threshold"][3] = 70000
            profile["electrical"]["delay"][1] = 44
            with open(wanted, "w") as file:
                json.dump(profile, file)

            run, _ = zelctl("apply", wanted, *modbus_tcp, "--verify", "--json")
            result = json.loads(run.stdout) if run.stdout else {}
            check(run.returncode == 0 and result.get("written") and result.get("verified")
                  and len(result.get("differences", [])) == 7,
                  "apply writes seven changes and reads them back", run.stdout + run.stderr)
            run, _ = zelctl("apply", wanted, *rtu_tcp, "--verify", "--json")
            result = json.loads(run.stdout) if run.stdout else {}
            check(run.returncode == 0 and result.get("changed") is False
                  and result.get("written") is False and result.get("verified") is True,
                  "over the other link the meter holds the profile: nothing is written",
                  run.stdout + run.stderr)
            run, _ = zelctl("read", "--json", *rtu_tcp)
            values = json.loads(run.stdout) if run.returncode == 0 else {}
            check(values.get("threshold") == [2311, 50, 400, 70000]
                  and values.get("workingMode") == 1,
                  "a threshold above 65535 is held in both halves", run.stdout + run.stderr)

        run, _ = zelctl("read", *rtu_tcp, "--station", "4")
        check(run.returncode == 2 and "(exception 2 (ILLEGAL DATA ADDRESS))" in run.stderr,
              "pymodbus's exception is exit 2 with its name", run.stderr)

        for name, link in (("Modbus TCP", modbus_tcp), ("RTU over TCP", rtu_tcp)):
            run, seconds = zelctl("read", *link, "--station", "9", "--timeout", "300")
            check(run.returncode == 2 and "(no answer within 300 ms)" in run.stderr
                  and 0.3 <= seconds < 3,
                  "a unit pymodbus does not serve over %s: no answer in 300 ms (%.2f s)"
                  % (name, seconds), run.stderr)

        run, _ = zelctl("scan", *rtu_tcp, "--stations", "1-6", "--json")
        found = [json.loads(line)["station"] for line in run.stdout.splitlines() if line]
        check(run.returncode == 0 and found == [1, 4],
              "scan finds exactly units 1 and 4", run.stdout + run.stderr)
    finally:
        meter.kill()
        meter.wait()


if __name__ == "__main__":
    main()
    print("%d failed" % len(failures) if failures else "every check passed")
    sys.exit(1 if failures else 0)
