#!/usr/bin/env bash
# lumclient -s -x scan under memcheck, against the stand-in server on a private socket:
# no memory error and no leak. Usage: valgrind-scan.sh LUMCLIENT STANDIN VALGRIND
set -euo pipefail
lumclient=$1
standin=$2
valgrind=$3

# shellcheck source=../support/standin-session.sh
. "$(dirname "$0")/../support/standin-session.sh"
standin_session lum-valgrind

# A clean file, the standard anti-malware test file and a named pipe the server cannot read.
mkdir "$work/tree"
printf 'clean\n' >"$work/tree/clean.txt"
standin_test_file "$work/tree/eicar.com"
mkfifo "$work/tree/pipe"

standin_start "$standin" "$work/lum.sock"
printf '[common]\nSocket=%s\n' "$work/lum.sock" >"$work/qzav.ini"

status=0
LUMCLIENT_CONFIG=$work/qzav.ini "$valgrind" --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --log-file="$work/valgrind.log" \
    "$lumclient" -s -x "scan:$work/tree" >"$work/out" 2>"$work/err" || status=$?

fail() {
    echo "valgrind-scan: $1" >&2
    cat "$work/valgrind.log" "$work/err" >&2
    exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
if grep -E '(definitely|indirectly) lost: [1-9]' "$work/valgrind.log" >&2; then
    fail "memory lost"
fi
grep -q 'ERROR SUMMARY: 0 errors' "$work/valgrind.log" || fail "memcheck errors"
# The scan itself went as it does without valgrind: three files, one infected, one failed.
for line in '3 Files scanned.' '1 Viruses found.' '1 Errors.' '<lumreport>'; do
    grep -qxF "$line" "$work/out" || fail "no line '$line' in the output"
done
grep -q 'EICAR-Test-File' "$work/out" || fail "the infection is not reported"
echo "valgrind-scan: no error, no leak"
