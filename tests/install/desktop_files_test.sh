#!/usr/bin/env bash
# desktop_files_test.sh DESKTOP-FILE-VALIDATE APPSTREAMCLI ENTRY.desktop METAINFO.xml
# The desktop entry and the AppStream metadata pass their validators with no remark at all.
set -euo pipefail
validate=$1 appstreamcli=$2 entry=$3 metainfo=$4

remarks=$("$validate" "$entry" 2>&1) || { echo "$remarks"; exit 1; }
if [ -n "$remarks" ]; then
    echo "desktop-file-validate: $remarks"
    exit 1
fi
"$appstreamcli" validate --no-net --strict --pedantic "$metainfo"
# The two name each other and the icon by the desktop ID.
id=$(basename "$entry" .desktop)
grep -qx "Icon=$id" "$entry"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
grep -q "<id>$id</id>" "$metainfo"
