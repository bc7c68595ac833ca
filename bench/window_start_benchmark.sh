#!/usr/bin/env bash
# window_start_benchmark.sh [BUILD-DIR] [RUNS]
# zel against the smallest Qt Widgets dialog with a few fields (bench/minimal_dialog.cpp, built
# here optimised): milliseconds from start to the first painted picture of the window (Qt's
# painting log, category qt.widgets.painting, read from a pipe as it comes), and peak memory
# (VmHWM, the resident set's high-water mark) once it is painted. All run on the offscreen
# platform with a 1280 x 800 screen, one after the other in each round, on the same machine in
# the same run; a first round, not counted, fills the caches. For context the yardstick also
# runs framed in a group box and opened at zel's window size: the window's pixels, and the
# image plugins Qt's Fusion style loads to draw a group box frame, cost any program that has
# them. Prints every run, the medians and zel's ratios. Nothing is left behind.
set -euo pipefail
build=${1:-build/dev} runs=${2:-15}
zel=$build/bin/zel
[ -x "$zel" ] || { echo "no $zel: build the zel target first" >&2; exit 1; }
work=$(mktemp -d /tmp/zel_window_bench_XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -fPIC -o "$work/minimal_dialog" "$here/minimal_dialog.cpp" \
    $(pkg-config --cflags --libs Qt6Widgets)
# zel from a scratch copy of its program folder, so its settings land there.
mkdir -p "$work/zel" -m 700 "$work/run" "$work/config"
cp "$zel" "$build"/bin/ZELSoftware.*.stc "$build"/bin/Tarvolin.ico "$work/zel/"
echo '{"screens": [{"name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800,
 "logicalDpi": 96}]}' > "$work/screen.json"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config \
    QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" \
    QT_LOGGING_RULES=qt.widgets.painting=true LANG=C.UTF-8

# One start of PROGRAM [ARGUMENTS]: "milliseconds kilobytes WIDTHxHEIGHT" once its dialog is
# painted, the size being that of the first picture flushed.
measure() {
    local log=$work/log
    rm -f "$log"
    mkfifo "$log"
    exec 3<> "$log"
    local start=$EPOCHREALTIME
    "$@" 2> "$log" > /dev/null &
    pid=$!
    local line
    line=$(timeout 30 grep -m1 'Flushing QRegion.* of QDialog(' <&3)
    local end=$EPOCHREALTIME
    local peak
    peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    exec 3<&-
    local size
    size=$(echo "$line" | grep -o '[0-9]*x[0-9]*' | head -1)
    awk -v s="$start" -v e="$end" -v k="$peak" -v z="$size" \
        'BEGIN { printf "%.0f %d %s\n", (e - s) * 1000, k, z }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

size=$(measure "$work/zel/zel" | cut -d' ' -f3)
: > "$work/zel.txt"
: > "$work/minimal.txt"
: > "$work/like.txt"
for run in $(seq 0 "$runs"); do
    z=$(measure "$work/zel/zel")
    m=$(measure "$work/minimal_dialog")
    l=$(measure "$work/minimal_dialog" --like-zel "$size")
    if [ "$run" -gt 0 ]; then
        echo "$z" >> "$work/zel.txt"
        echo "$m" >> "$work/minimal.txt"
        echo "$l" >> "$work/like.txt"
    fi
done
report() {
    echo "$1 start to painted $(cut -d' ' -f1 "$2" | tr '\n' ' ')ms;" \
        "peak RSS $(cut -d' ' -f2 "$2" | tr '\n' ' ')kB"
}
report "zel ($size):" "$work/zel.txt"
report "minimal dialog:" "$work/minimal.txt"
report "minimal dialog, group box, $size:" "$work/like.txt"
zt=$(cut -d' ' -f1 "$work/zel.txt" | median)
zm=$(cut -d' ' -f2 "$work/zel.txt" | median)
mt=$(cut -d' ' -f1 "$work/minimal.txt" | median)
mm=$(cut -d' ' -f2 "$work/minimal.txt" | median)
lt=$(cut -d' ' -f1 "$work/like.txt" | median)
lm=$(cut -d' ' -f2 "$work/like.txt" | median)
awk -v zt="$zt" -v mt="$mt" -v lt="$lt" -v zm="$zm" -v mm="$mm" -v lm="$lm" 'BEGIN {
    printf "median start to painted: zel %d ms, minimal %d ms (ratio %.2f), framed at zel size %d ms (ratio %.2f)\n", zt, mt, zt / mt, lt, zt / lt
    printf "median peak RSS:         zel %d kB, minimal %d kB (ratio %.2f), framed at zel size %d kB (ratio %.2f)\n", zm, mm, zm / mm, lm, zm / lm
}'
