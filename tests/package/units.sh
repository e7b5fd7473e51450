#!/usr/bin/env bash
# The systemd units run the job wrapper, which runs the program, each by its installed path;
# where they are installed where they say (no ROOT), they pass systemd-analyze verify
# without a word. The verification is skipped (77) where systemd-analyze is missing or
# cannot verify even a trivial unit here.
# Usage: units.sh UNIT_DIR WRAPPER PROGRAM [ROOT]   (ROOT: the paths are found below it)
set -euo pipefail
units=$1
wrapper=$2
program=$3
root=${4:-}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

grep -qxF "program=\${LUMCLIENT_JOB_PROGRAM:-$program}" "$root$wrapper" ||
    fail "$wrapper does not run $program"
grep -qxF "ExecStart=$wrapper %i" "$root$units/lumclient-scan@.service" ||
    fail "lumclient-scan@.service does not run $wrapper"
if [ -n "$root" ]; then
    echo "the units name the wrapper and the program as installed"
    exit 0
fi

analyze=$(command -v systemd-analyze || true)
if [ -z "$analyze" ]; then
    echo "systemd-analyze is not installed (package systemd): the units are not verified"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# --man=no: the man page is not installed where systemd looks for it.
verify() { "$analyze" verify --man=no "$@" 2>&1; }

printf '[Service]\nType=oneshot\nExecStart=/bin/true\n' >"$work/probe.service"
if ! output=$(verify "$work/probe.service") || [ -n "$output" ]; then
    echo "systemd-analyze cannot verify units here: $output"
    exit 77
fi
# A unit file setting systemd does not know is only a warning: any output fails.
status=0
output=$(verify "$units/lumclient-scan@.service" "$units/lumclient-scan@.timer") || status=$?
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
    fail "systemd-analyze verify (status $status):"$'\n'"$output"
fi
echo "the units verify cleanly"
