#!/usr/bin/env bash
# package-test.sh [PRESET]
# CI's proof that the packages work (as root, on a Debian 12 machine): builds them with
# scripts/package.sh from the tree of PRESET (default `package`), installs them with apt-get,
# runs the programs from their installed paths, times the installed window against the build
# tree's, and removes the packages again. Any zel or zel-tools installed before is replaced
# and then removed.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=PATH bash "$0" "$@"
fi
repo=$PWD
preset=${1:-package}
tree=$repo/build/$preset

started=$SECONDS
bash scripts/package.sh "$preset"
echo "package-test: packages built and checked in $((SECONDS - started)) s"

version=$(dpkg-deb -f "$tree"/zel-tools_*.deb Version)
work=$(mktemp -d /tmp/zel_package_test_XXXXXX)
sim_pid=
zel_pid=
failures=()
cleanup() {
    for pid in $zel_pid $sim_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if dpkg-query -W zel zel-tools > /dev/null 2>&1; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zel zel-tools > /dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
check() {  # check DESCRIPTION COMMAND...: runs the command; a failure is noted and the test goes on
    local what=$1
    shift
    if "$@"; then
        echo "ok   $what"
    else
        echo "FAIL $what"
        failures+=("$what")
    fi
}

# apt-get reads local packages as its own unprivileged user: give it copies it may read.
chmod 755 "$work"
cp "$tree"/*.deb "$work/"
chmod 644 "$work"/*.deb
installing=$SECONDS
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "$work/zel-tools_${version}_"*.deb "$work/zel_${version}_"*.deb > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    exit 1
fi
echo "package-test: installed in $((SECONDS - installing)) s"
smoke=$SECONDS

# Everything below runs the installed programs by name, from a folder of no importance, with
# settings folders of their own.
mkdir -m 755 "$work/home" && chown nobody:nogroup "$work/home"
cd "$work/home"
export XDG_CONFIG_HOME=$work/root-config LANG=C.UTF-8
unset QT_QPA_PLATFORM

check "the programs are found in /usr/bin" \
    test "$(command -v zel zelctl zel-sim zel-stc | tr '\n' ' ')" = \
    "/usr/bin/zel /usr/bin/zelctl /usr/bin/zel-sim /usr/bin/zel-stc "
check "zelctl --version says $version" test "$(zelctl --version)" = "zelctl $version"
check "zel --version says $version, without a display" \
    test "$(env -u DISPLAY -u WAYLAND_DISPLAY zel --version)" = "zel $version"

# zel-sim on a free loopback port announces it; zelctl reads the simulated ZEL Three over it,
# with the measure names of the installed string table (else it warns on stderr).
mkfifo "$work/sim"
exec 3<> "$work/sim"
zel-sim --model three --modbus-tcp 0 >&3 &
sim_pid=$!
if read -r -t 10 -u 3 kind address && [ "$kind" = modbus-tcp ]; then
    zelctl read --modbus-tcp "$address" > "$work/read.txt" 2> "$work/read.err" || true
    zelctl read --modbus-tcp "$address" --json > "$work/read.json" || true
    check "zelctl read over Modbus TCP from zel-sim" grep -q '"modelName": *"ZEL Three"' "$work/read.json"
    check "zelctl read finds the installed string table" \
        test ! -s "$work/read.err" -a -s "$work/read.txt"
else
    check "zel-sim announces its Modbus TCP port" false
fi
kill "$sim_pid" || true
wait "$sim_pid" || true
sim_pid=

# zel as an ordinary user (root could write anywhere), on the offscreen platform: the program
# folder is read-only to it, so its settings go to $XDG_CONFIG_HOME/Tarvolin/ZEL/. Its test
# hook writes one line per window opened into a pipe read here.
user_dir=$work/user
mkdir -m 755 "$user_dir"
mkdir -m 700 "$user_dir/run" "$user_dir/config"
mkfifo -m 666 "$user_dir/messages"
chown nobody:nogroup "$user_dir/run" "$user_dir/config"
exec 4<> "$user_dir/messages"
setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env HOME="$work/home" XDG_RUNTIME_DIR="$user_dir/run" XDG_CONFIG_HOME="$user_dir/config" \
    QT_QPA_PLATFORM=offscreen ZEL_AUTOTEST_MESSAGES="$user_dir/messages" zel 2> "$work/zel.err" &
zel_pid=$!
line=
read -r -t 30 -u 4 line || true
check "zel opens its window from the installed folder (said: ${line:-nothing})" \
    test "$line" = "dialog: 102"
[ "$line" = "dialog: 102" ] || cat "$work/zel.err"
check "zel writes its settings to \$XDG_CONFIG_HOME/Tarvolin/ZEL/default.xcfg" \
    test -s "$user_dir/config/Tarvolin/ZEL/default.xcfg"
check "zel writes nothing into the program folder" test ! -e /usr/lib/zel/default.xcfg
kill "$zel_pid" || true
wait "$zel_pid" || true
zel_pid=

for completion in zelctl zel-sim; do
    check "bash completes $completion" test -f "/usr/share/bash-completion/completions/$completion"
done
for page in zel zelctl zel-sim zel-stc; do
    check "man -w $page finds the installed page" man -w "$page"
done

check "the installed desktop entry is valid" \
    desktop-file-validate /usr/share/applications/com.tarvolin.zel.desktop
check "the installed AppStream metadata is valid" \
    appstreamcli validate --no-net /usr/share/metainfo/com.tarvolin.zel.metainfo.xml
echo "package-test: smoke test in $((SECONDS - smoke)) s"

# Start to painted window of the installed program and of the build tree it was packaged from,
# both as the same ordinary user, for the record. Each start saves the settings (synced to disk):
# the copy of the build tree beside itself, the installed program under its XDG_CONFIG_HOME.
for program in /usr/bin/zel "$tree/bin/zel"; do
    copy=$program
    if [ "$program" != /usr/bin/zel ]; then
        # The build tree's folder, as a copy the ordinary user may write to.
        mkdir -m 755 "$work/tree" && cp -r "$(dirname "$program")/." "$work/tree/"
        rm -f "$work/tree/default.xcfg" && chown -R nobody:nogroup "$work/tree"
        copy=$work/tree/zel
    fi
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/home" \
        bash -s -- "$copy" 10 < "$repo/scripts/start-time.sh" || true
done

cd "$repo"
removing=$SECONDS
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zel zel-tools > /dev/null
check "removing the packages leaves no program folder" test ! -e /usr/lib/zel
for program in zel zelctl zel-sim zel-stc; do
    check "removing the packages leaves no /usr/bin/$program" test ! -L "/usr/bin/$program"
done
echo "package-test: removed in $((SECONDS - removing)) s; whole test $((SECONDS - started)) s"

if [ ${#failures[@]} -gt 0 ]; then
    echo "package-test: ${#failures[@]} failed: ${failures[*]}"
    exit 1
fi
echo "package-test: every check passed"
