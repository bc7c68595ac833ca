#!/usr/bin/env bash
# The bash completions against the built programs: commands, each command's own options, COM
# names from a private ports folder.
#   completion_test.sh PROGRAM-DIR COMPLETION-DIR
set -u
programs=$1 completions=$2
status=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/Tarvolin/ZEL/ports"
ln -s /dev/null "$scratch/Tarvolin/ZEL/ports/COM7"
export XDG_CONFIG_HOME=$scratch

source "$completions/zelctl"
source "$completions/zel-sim"

# complete FUNCTION WORD...: the candidates for the last word.
complete_words() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    "$function"
    printf '%s\n' "${COMPREPLY[@]}"
}

# expect DESCRIPTION WANTED UNWANTED FUNCTION WORD...: WANTED all offered, UNWANTED none.
expect() {
    local description=$1 wanted=$2 unwanted=$3 got word
    shift 3
    got=$(complete_words "$@")
    for word in $wanted; do
        grep -qxF -- "$word" <<<"$got" || { echo "FAIL $description: $word not offered"; status=1; return; }
    done
    for word in $unwanted; do
        grep -qxF -- "$word" <<<"$got" && { echo "FAIL $description: $word offered"; status=1; return; }
    done
    echo "ok   $description"
}

zelctl=$programs/zelctl
expect "zelctl commands" "read save apply write-rs485 config --help" "--verify" \
    _zelctl "$zelctl" ""
expect "zelctl apply's own options" "--verify --dry-run --json --modbus-tcp --station" \
    "--new-station --from-json" _zelctl "$zelctl" apply --
expect "zelctl read's own options" "--json --trace --serial" "--verify --new-config" \
    _zelctl "$zelctl" read --
expect "COM names from the ports folder" "COM7" "" _zelctl "$zelctl" read --serial ""
expect "port configuration codes" "0 5" "6" _zelctl "$zelctl" read --serial COM7 --config ""
expect "zel-sim options" "--model --bus --pty --state" "--verify" \
    _zel_sim "$programs/zel-sim" --
expect "zel-sim models" "one three" "" _zel_sim "$programs/zel-sim" --model ""
exit $status
