#!/usr/bin/env bash
# Every option a program's --help names is explained in its manual page, and the page renders.
#   man_pages_test.sh PROGRAM-DIR PAGE-SOURCE-DIR PAGE-BUILD-DIR NAME...
set -u
programs=$1 sources=$2 built=$3
shift 3
status=0
for name in "$@"; do
    page=$sources/$name.1.scd
    help=$("$programs/$name" --help) || { echo "FAIL $name --help exited $?"; status=1; continue; }
    options=$(grep -oE -- '--[a-z][a-z0-9-]+' <<<"$help" | sort -u)
    # The commands of the usage lines ("usage: zelctl read ...", "       zelctl save ...").
    commands=$(grep -oE "^(usage:)? *$name [a-z][a-z0-9-]+" <<<"$help" | awk '{print $NF}' | sort -u)
    for command in $commands; do
        if ! grep -qE -- "^\*${command}\*" "$page"; then
            echo "FAIL $name(1) does not explain the command $command"
            status=1
        fi
    done
    [ -n "$options" ] || { echo "FAIL $name --help names no option"; status=1; }
    for option in $options; do
        # An option is explained where a line of the page starts with it in bold.
        if ! grep -qE -- "^\*${option}\*" "$page"; then
            echo "FAIL $name(1) does not explain $option"
            status=1
        fi
    done
    # The built page must render without a warning from man.
    rendered=$(MANWIDTH=80 man -l "$built/$name.1.gz" 2>&1 >/dev/null)
    if [ -n "$rendered" ]; then
        echo "FAIL $name(1) renders with: $rendered"
        status=1
    fi
    echo "ok   $name(1): $(wc -w <<<"$options") options, $(wc -w <<<"$commands") commands"
done
exit $status
