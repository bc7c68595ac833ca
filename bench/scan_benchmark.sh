#!/usr/bin/env bash
# Times `zelctl scan` with its default stations, port configurations and times against zel-sim
# serving two meters (station 17 at port configuration 3, station 200 at 0): all 247 stations at
# all six port configurations on a pseudo-terminal, and all 247 stations over RTU in UDP. Prints
# the meters found and the seconds each sweep took, to set against what the README gives as the
# sweeps' cost by the probe's times (388 s and 78.5 s).
# Usage: bench/scan_benchmark.sh [BUILD-DIR]   (default build/dev; takes about eight minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
bin=$build/bin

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

cat > "$work/bus.json" <<'JSON'
[{"model": "three", "station": 17, "portConfig": 3},
 {"model": "one", "station": 200, "portConfig": 0}]
JSON
mkfifo "$work/links"
"$bin/zel-sim" --bus "$work/bus.json" --udp 0 --pty "$work/pty" > "$work/links" &
sim_pid=$!
exec 3< "$work/links"
declare -A address
for _ in 1 2; do
    read -r -t 10 -u 3 kind where _
    address[$kind]=$where
done

sweep() {
    local name=$1
    shift
    local start end
    start=$(date +%s.%N)
    "$bin/zelctl" scan "$@" --json
    end=$(date +%s.%N)
    python3 -c "import sys; print(f'{sys.argv[1]}: {float(sys.argv[3]) - float(sys.argv[2]):.1f} s')" \
        "$name" "$start" "$end"
}

sweep "247 stations x 6 port configurations on a pty" --serial "${address[pty]}"
sweep "247 stations over RTU in UDP" --udp "${address[udp]}"
