#!/usr/bin/env python3
"""zelctl batch on four gateways with five meters each, --jobs 4 against --jobs 1.

Each gateway is a zel-sim with a bus of five three-line meters behind RTU in TCP, so each bus
costs what a real one costs per request (the link keeps 40 ms of silence before each request).
Every round starts four fresh gateways and runs the plan twice with --jobs 1 (the first run
changes every electrical value of every meter, the second finds them all unchanged), then four
fresh gateways again and the same with --jobs 4. Prints the median wall times, the ratio of
--jobs 4 to --jobs 1, each meter's median apply time (the rows' `seconds`), and the requests one
apply sends, counted with `zelctl apply --trace` on a meter of its own.

Usage: bench/batch_benchmark.py [--build build/ci] [--rounds 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

GATEWAYS = 4
METERS = 5


def start_gateway(zel_sim, folder, name):
    bus = os.path.join(folder, name + ".json")
    with open(bus, "w") as f:
        json.dump([{"model": "three", "station": s, "portConfig": 0}
                   for s in range(1, METERS + 1)], f)
    sim = subprocess.Popen([zel_sim, "--bus", bus, "--tcp", "0"], stdout=subprocess.PIPE,
                           text=True)
    kind, address = sim.stdout.readline().split()
    assert kind == "tcp", kind
    return sim, address


def stop(sims):
    for sim in sims:
        sim.terminate()
        sim.wait(timeout=10)


def changed_profile(zelctl, address, folder):
    """A profile that changes every electrical value a new meter holds, and no RS-485 one."""
    path = os.path.join(folder, "changed.json")
    subprocess.run([zelctl, "save", "--tcp", address, "--station", "1", "-o", path],
                   check=True, capture_output=True)
    with open(path) as f:
        profile = json.load(f)
    e = profile["electrical"]
    e["workingMode"] = (e["workingMode"] + 1) % 4
    e["ratio"] = [r + 1 for r in e["ratio"]]
    e["measure"] = [m % 13 + 1 for m in e["measure"]]
    e["threshold"] = [t + 1 for t in e["threshold"]]
    e["delay"] = [d + 1 for d in e["delay"]]
    with open(path, "w") as f:
        json.dump(profile, f)
    return path


def batch(zelctl, plan, jobs, env):
    start = time.monotonic()
    run = subprocess.run([zelctl, "batch", plan, "--jobs", str(jobs)], capture_output=True,
                         text=True, env=env)
    wall = time.monotonic() - start
    rows = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    if run.returncode != 0 or len(rows) != GATEWAYS * METERS:
        sys.exit("batch --jobs %d failed (%d):\n%s" % (jobs, run.returncode, run.stderr))
    return wall, rows


def requests(zelctl, profile, address, env):
    run = subprocess.run([zelctl, "apply", profile, "--tcp", address, "--station", "1",
                          "--verify", "--trace"], capture_output=True, text=True, env=env)
    return run.stderr.count(" ms send ")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/ci")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    zelctl = os.path.join(args.build, "bin", "zelctl")
    zel_sim = os.path.join(args.build, "bin", "zel-sim")
    folder = tempfile.mkdtemp(prefix="zel-batch-bench-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config"))

    # The requests of one apply, on a meter of its own.
    sim, address = start_gateway(zel_sim, folder, "single")
    profile = changed_profile(zelctl, address, folder)
    changed_requests = requests(zelctl, profile, address, env)
    unchanged_requests = requests(zelctl, profile, address, env)
    stop([sim])

    walls = {(jobs, kind): [] for jobs in (1, 4) for kind in ("changed", "unchanged")}
    seconds = {(jobs, kind): [] for jobs in (1, 4) for kind in ("changed", "unchanged")}
    for _ in range(args.rounds):
        for jobs in (1, 4):
            sims = []
            plan = os.path.join(folder, "plan.csv")
            with open(plan, "w") as f:
                f.write("link,address,config,station,profile,new_station,new_config\n")
                for g in range(GATEWAYS):
                    sim, address = start_gateway(zel_sim, folder, "gw%d" % g)
                    sims.append(sim)
                    for station in range(1, METERS + 1):
                        # The meter keeps its station: the shared profile names station 1.
                        f.write("tcp,%s,,%d,%s,%d,\n" % (address, station, profile, station))
            try:
                for kind in ("changed", "unchanged"):
                    wall, rows = batch(zelctl, plan, jobs, env)
                    wanted = "applied" if kind == "changed" else "unchanged"
                    assert all(r["result"] == wanted and r["verified"] for r in rows), rows
                    walls[(jobs, kind)].append(wall)
                    seconds[(jobs, kind)] += [r["seconds"] for r in rows]
            finally:
                stop(sims)

    median = statistics.median
    print("%d gateways x %d meters, RTU in TCP, %d rounds (medians)" %
          (GATEWAYS, METERS, args.rounds))
    for kind in ("changed", "unchanged"):
        one, four = median(walls[(1, kind)]), median(walls[(4, kind)])
        print("  %-9s batch --jobs 1: %6.2f s   --jobs 4: %6.2f s   ratio %.2f" %
              (kind, one, four, four / one))
    print("  per meter (--jobs 1): changed apply %.3f s (%d requests with the read-back), "
          "unchanged apply %.3f s (%d requests)" %
          (median(seconds[(1, "changed")]), changed_requests,
           median(seconds[(1, "unchanged")]), unchanged_requests))
    print("  per meter (--jobs 4): changed apply %.3f s, unchanged apply %.3f s" %
          (median(seconds[(4, "changed")]), median(seconds[(4, "unchanged")])))


if __name__ == "__main__":
    main()
