#!/usr/bin/env bash
# install_tree_test.sh BUILD-DIR DESKTOP-ID VERSION
# Installs the build into a scratch folder (prefix /usr under DESTDIR) and checks the layout:
# the programs and the files they read in one program folder, a relative link in bin/ for each
# program, the desktop files under share/. Then starts the programs through the links from
# another folder: they find their files beside their real path.
set -euo pipefail
build=$1 id=$2 version=$3
root=$(mktemp -d /tmp/zel_install_XXXXXX)
zel_pid=
cleanup() {
    if [ -n "$zel_pid" ]; then
        kill "$zel_pid" 2>/dev/null || true
        wait "$zel_pid" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

DESTDIR="$root/dest" cmake --install "$build" --prefix /usr > "$root/install.log"
usr=$root/dest/usr
programs=(zel zelctl zel-sim zel-stc)

for program in "${programs[@]}"; do
    [ -f "$usr/lib/zel/$program" ] || fail "lib/zel/$program missing"
    [ -x "$usr/lib/zel/$program" ] || fail "lib/zel/$program is not executable"
    link=$(readlink "$usr/bin/$program") || fail "bin/$program is not a link"
    [ "$link" = "../lib/zel/$program" ] || fail "bin/$program leads to $link"
done
for file in ZELSoftware.en.stc ZELSoftware.es.stc Tarvolin.ico; do
    [ -f "$usr/lib/zel/$file" ] || fail "lib/zel/$file missing"
done
expected=$(printf '%s\n' "${programs[@]}" ZELSoftware.en.stc ZELSoftware.es.stc Tarvolin.ico | sort)
held=$(find "$usr/lib/zel" -mindepth 1 -printf '%f\n' | sort)
[ "$held" = "$expected" ] || fail "lib/zel holds: $held"
for file in "applications/$id.desktop" "metainfo/$id.metainfo.xml" \
    "icons/hicolor/scalable/apps/$id.svg"; do
    [ -f "$usr/share/$file" ] || fail "share/$file missing"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
    # The PNG header's width and height, big-endian at bytes 16 and 20.
    dimensions=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dimensions" = "${size}x$size" ] || fail "$png is $dimensions"
done

# Through the links, from a folder that holds nothing of ours.
cd "$root"
mkdir elsewhere run config
chmod 700 run
cd elsewhere
export XDG_RUNTIME_DIR=$root/run XDG_CONFIG_HOME=$root/config LANG=en_US.UTF-8

for program in zel zelctl; do
    said=$("$usr/bin/$program" --version)
    [ "$said" = "$program $version" ] || fail "$program --version: $said"
done

# zel-stc reads a table; zelctl's settings are the file beside the real program.
"$usr/bin/zel-stc" dump "$usr/lib/zel/ZELSoftware.en.stc" | grep -q "Update" ||
    fail "zel-stc dump"
printf '%s' '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' \
    '<config><productName>ZEL Software</productName><icono>Tarvolin.ico</icono>' \
    '<timeRefresh>10</timeRefresh><comType>3</comType><stNum>7</stNum><portConfig>0</portConfig>' \
    '<port>-1</port><ipAddress>192.0.2.1</ipAddress><ipSocket>1502</ipSocket></config>' \
    > "$usr/lib/zel/default.xcfg"
[ "$("$usr/bin/zelctl" config get stNum)" = 7 ] || fail "zelctl config does not read lib/zel"

# The window opens: zel found its string table beside its real path (else it would say so and
# end). Its test hook writes one line per window opened into a pipe read here.
mkfifo "$root/messages"
exec 3<> "$root/messages"
QT_QPA_PLATFORM=offscreen ZEL_AUTOTEST_MESSAGES=$root/messages "$usr/bin/zel" &
zel_pid=$!
read -r -t 30 -u 3 line || fail "zel opened no window"
[ "$line" = "dialog: 102" ] || fail "zel said: $line"
kill "$zel_pid"
wait "$zel_pid" || true
zel_pid=
[ -z "$(ls -A "$root/elsewhere")" ] || fail "files written to the working folder"
echo "install tree: OK"
