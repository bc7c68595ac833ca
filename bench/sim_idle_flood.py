#!/usr/bin/env python3
"""A good Modbus TCP client's latency at zel-sim while idle connections are held open.

Starts zel-sim with `ulimit -n LIMIT`, opens IDLE connections to its Modbus TCP port one after
the other (each given 50 ms to be taken) that never send anything (with --reconnect, one that the simulator closes is opened again at once, as a
hostile peer would), then measures a good client: REQUESTS identification reads (function 3,
registers 0 to 11) one after the other on one connection, and FRESH reads each on a new
connection, as zelctl makes them. Prints the latencies (median, 99th percentile, slowest), the
reads that got no whole reply within 2 s, and the simulator's processor use meanwhile.

Usage: bench/sim_idle_flood.py [--sim build/dev/bin/zel-sim] [--idle 3000] [--limit 1024]
                               [--requests 2000] [--fresh 200] [--reconnect]
                               [--sim-args "--max-connections 5000"]
"""
import argparse
import os
import resource
import selectors
import socket
import struct
import subprocess
import sys
import threading
import time

REQUEST = struct.pack(">HHHBBHH", 1, 0, 6, 1, 3, 0, 12)
REPLY_LENGTH = 9 + 24
TIMEOUT_S = 2.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_once(sock):
    """One request and its whole reply; the seconds it took, or None (the reason on stderr)."""
    start = time.perf_counter()
    try:
        sock.sendall(REQUEST)
        got = b""
        while len(got) < REPLY_LENGTH:
            chunk = sock.recv(REPLY_LENGTH - len(got))
            if not chunk:
                print("  a reply: connection closed by zel-sim", file=sys.stderr)
                return None
            got += chunk
    except OSError as error:
        print(f"  a reply: {error}", file=sys.stderr)
        return None
    return time.perf_counter() - start


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def report(name, latencies, failed):
    if latencies:
        ms = [1000 * value for value in latencies]
        print(f"{name}: {len(ms)} answered, median {percentile(ms, 0.5):.2f} ms, "
              f"p99 {percentile(ms, 0.99):.2f} ms, slowest {max(ms):.2f} ms; "
              f"{failed} without a reply")
    else:
        print(f"{name}: none answered; {failed} without a reply")


class Flood:
    """IDLE connections that never speak, reopened when closed if `reconnect`."""

    def __init__(self, port, count, reconnect):
        self.port = port
        self.selector = selectors.DefaultSelector()
        self.reopened = 0
        self.slow = 0
        self.stop = False
        for _ in range(count):
            self.open()
        self.thread = None
        if reconnect:
            self.thread = threading.Thread(target=self.keep, daemon=True)
            self.thread.start()

    def open(self):
        """One connection, given 50 ms to be taken; counted as slow when it was not."""
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.settimeout(0.05)
        try:
            sock.connect(("127.0.0.1", self.port))
        except OSError:
            self.slow += 1
        sock.setblocking(False)
        self.selector.register(sock, selectors.EVENT_READ)

    def keep(self):
        while not self.stop:
            for key, _ in self.selector.select(0.1):
                try:
                    data = key.fileobj.recv(1)
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    self.reopened += 1
                    self.open()

    def close(self):
        self.stop = True
        if self.thread:
            self.thread.join()
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--sim", default="build/dev/bin/zel-sim")
    parser.add_argument("--idle", type=int, default=3000)
    parser.add_argument("--limit", type=int, default=1024)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--fresh", type=int, default=200)
    parser.add_argument("--reconnect", action="store_true")
    parser.add_argument("--sim-args", default="", help="more zel-sim options")
    args = parser.parse_args()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, args.idle + 256)), hard))
    sim = subprocess.Popen(
        ["bash", "-c", f'ulimit -n {args.limit} && exec "$0" "$@"', args.sim,
         "--model", "three", "--modbus-tcp", "0"] + args.sim_args.split(),
        stdout=subprocess.PIPE, text=True)
    try:
        port = int(sim.stdout.readline().rsplit(":", 1)[1])
        flood = Flood(port, args.idle, args.reconnect)
        print(f"{args.idle} idle connections opened one after the other, "
              f"{flood.slow} of them not taken within 50 ms")
        # The simulator meets the flood alone for a second before the good client comes.
        cpu_start, wall_start = cpu_seconds(sim.pid), time.perf_counter()
        time.sleep(1.0)
        alone = cpu_seconds(sim.pid) - cpu_start
        print(f"zel-sim processor use with only the idle connections: "
              f"{100 * alone / (time.perf_counter() - wall_start):.0f} %")
        cpu_start, wall_start = cpu_seconds(sim.pid), time.perf_counter()

        latencies, failed = [], 0
        sock = None
        for _ in range(args.requests):
            try:
                sock = sock or socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S)
                took = read_once(sock)
            except OSError:
                took = None
            if took is None:
                failed += 1
                if sock:
                    sock.close()
                sock = None
                if failed >= 5:
                    break
            else:
                latencies.append(took)
        if sock:
            sock.close()
        report("one connection", latencies, failed)

        fresh, failed = [], 0
        for _ in range(args.fresh):
            start = time.perf_counter()
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT_S) as one:
                    took = read_once(one)
            except OSError:
                took = None
            if took is None:
                failed += 1
                if failed >= 5:
                    break
            else:
                fresh.append(time.perf_counter() - start)
        report("new connection each read", fresh, failed)

        cpu = cpu_seconds(sim.pid) - cpu_start
        wall = time.perf_counter() - wall_start
        print(f"zel-sim processor use while serving: {100 * cpu / wall:.0f} % of {wall:.1f} s"
              + (f"; idle connections reopened {flood.reopened} times" if args.reconnect else ""))
        flood.close()
    finally:
        sim.terminate()
        sim.wait()


if __name__ == "__main__":
    main()
