#!/usr/bin/env bash
# Times `zelctl apply` against a three-line zel-sim on loopback, over Modbus TCP and RTU in TCP:
# a profile the meter already holds (the read alone), and a profile that changes every value
# (electrical and RS-485), without and with --verify; before each run of the latter the meter is
# put back (hyperfine --prepare). Prints the requests each apply sends (counted in --trace).
# Usage: bench/apply_benchmark.sh [BUILD-DIR]   (default build/dev; results in BUILD-DIR/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
bin=$build/bin
out=$build/bench
mkdir -p "$out"

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"

mkfifo "$work/links"
"$bin/zel-sim" --model three --modbus-tcp 0 --tcp 0 > "$work/links" &
sim_pid=$!
exec 3< "$work/links"
declare -A address
for _ in 1 2; do
    read -r -t 10 -u 3 kind where
    address[$kind]=$where
done

same=$work/same.json
changed=$work/changed.json
"$bin/zelctl" save --modbus-tcp "${address[modbus-tcp]}" -o "$same" > /dev/null
python3 - "$same" "$changed" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
p["rs485"] = {"stationNumber": 12, "portConfig": 3}
e = p["electrical"]
e["workingMode"] = (e["workingMode"] + 1) % 4
e["ratio"] = [r + 1 for r in e["ratio"]]
e["measure"] = [m % 13 + 1 for m in e["measure"]]
e["threshold"] = [t + 1 for t in e["threshold"]]
e["delay"] = [d + 1 for d in e["delay"]]
json.dump(p, open(sys.argv[2], "w"))
PY

requests() {
    "$bin/zelctl" apply "$@" --trace 2>&1 >/dev/null | grep -c ' ms send '
}

for link in modbus-tcp tcp; do
    at="--$link ${address[$link]}"
    back="$bin/zelctl apply $same $at --station 12"
    echo "$link: unchanged $(requests "$same" $at) requests;" \
         "fully changed $(requests "$changed" $at) requests," \
         "with --verify $($back > /dev/null; requests "$changed" $at --verify) requests"
    $back > /dev/null
    hyperfine -N --warmup 2 --runs 20 --export-json "$out/apply_same_$link.json" \
        "$bin/zelctl apply $same $at"
    # Each timed run leaves the meter at station 12, where the preparation finds it.
    "$bin/zelctl" apply "$changed" $at > /dev/null
    hyperfine -N --runs 10 --prepare "$back" --export-json "$out/apply_changed_$link.json" \
        "$bin/zelctl apply $changed $at" "$bin/zelctl apply $changed $at --verify"
    $back > /dev/null
done
