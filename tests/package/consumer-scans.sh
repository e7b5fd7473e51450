#!/usr/bin/env bash
# The outside program, built against the installed engine, scans a tree with one clean file
# through the stand-in server on a Unix socket in a private folder.
# Usage: consumer-scans.sh CONSUMER STANDIN
set -euo pipefail
consumer=$1
standin=$2

# shellcheck source=../support/standin-session.sh
. "$(dirname "$0")/../support/standin-session.sh"
standin_session lum-consumer
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir "$work/tree"
echo "nothing to see" >"$work/tree/clean.txt"

standin_start "$standin" --record "$work/requests" "$work/sock"

status=0
timeout 120 "$consumer" "$work/sock" "$work/tree" >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || fail "the consumer exited with $status"

grep -qxF "scanning $work/tree/clean.txt" "$work/out" || fail "no OnScanStart for the file"
grep -qxF "reply OK" "$work/out" || fail "no OnScanDone with the clean reply"
grep -qxF "1 Files scanned." "$work/out" || fail "the report does not count one file"
grep -qxF "0 Viruses found." "$work/out" || fail "the report counts viruses"
grep -qxF "0 Errors." "$work/out" || fail "the report counts errors"
grep -qF "scan:$work/tree/clean.txt" "$work/requests" || fail "the server got no request for the file"
echo "consumer scanned $work/tree through the installed engine"
