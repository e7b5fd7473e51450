#!/usr/bin/env bash
# logrotate reads the installed rotation of the job results without an error. Skipped (77)
# where logrotate is not installed.
# Usage: logrotate.sh SNIPPET
set -euo pipefail
snippet=$1

logrotate=$(command -v logrotate || command -v /usr/sbin/logrotate || true)
if [ -z "$logrotate" ]; then
    echo "logrotate is not installed: the rotation is not checked"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# -d: read and tell, rotate nothing; a state file of its own, not the machine's.
status=0
output=$("$logrotate" -d -s "$work/state" "$snippet" 2>&1) || status=$?
if [ "$status" -ne 0 ] || grep -qiE '^error|ignoring' <<<"$output"; then
    printf '%s\n' "$output"
    echo "FAIL: logrotate refuses $snippet (status $status)" >&2
    exit 1
fi
if ! grep -qF 'rotating pattern: /var/log/lumclient/*.jsonl' <<<"$output"; then
    printf '%s\n' "$output"
    echo "FAIL: no rotation of /var/log/lumclient/*.jsonl" >&2
    exit 1
fi
echo "logrotate reads $snippet"
