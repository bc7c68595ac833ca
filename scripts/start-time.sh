#!/usr/bin/env bash
# start-time.sh PROGRAM [RUNS]
# Milliseconds from starting the desktop tool PROGRAM to its main window painted, on the
# offscreen platform: Qt's painting log (category qt.widgets.painting) reports when the first
# picture of the window is flushed, and that line is read here from a pipe as it comes. Each
# run gets a scratch runtime and settings folder of its own; a first run, not counted, fills
# the caches and writes the settings. Prints every run and the median. Nothing is left behind.
set -euo pipefail
program=$1 runs=${2:-5}
work=$(mktemp -d /tmp/zel_start_XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/run" "$work/config"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES=qt.widgets.painting=true LANG=C.UTF-8

times=()
for run in $(seq 0 "$runs"); do
    mkfifo "$work/log.$run"
    exec 3<> "$work/log.$run"
    start=$EPOCHREALTIME
    "$program" 2> "$work/log.$run" > /dev/null &
    pid=$!
    timeout 30 grep -m1 -q 'Flushing QRegion.* of QDialog(' <&3
    end=$EPOCHREALTIME
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    exec 3<&-
    ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", (e - s) * 1000 }')
    if [ "$run" -gt 0 ]; then
        times+=("$ms")
    fi
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
echo "$program: start to painted window ${times[*]} ms; median $median ms"
