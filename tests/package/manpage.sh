#!/usr/bin/env bash
# The man page renders without a warning (man reports them on standard error, exit status 0).
# Usage: manpage.sh MAN PAGE
set -euo pipefail
warnings=$(MANWIDTH=80 "$1" --warnings -l "$2" 2>&1 >/dev/null)
[ -z "$warnings" ] || { printf '%s\n' "$warnings"; exit 1; }
echo "$2 renders cleanly"
