#!/usr/bin/env bash
# The job wrapper as installed, case by case, in a tree of the test's own: the job folder, the
# log folder and a stub of lumclient that records its arguments, given through the wrapper's
# variables. The ownership rule is then "root or the user running the test".
# Usage: wrapper.sh WRAPPER CASE     wrapper.sh --list

# The jobs' lines are meant literally: no shell may expand them.
# shellcheck disable=SC2016
set -euo pipefail

# --- The cases -------------------------------------------------------------------------

# Lines of arguments as the stub records them: -q and --json first, then the job's.
expect_args() {
    printf '[%s]\n' -q --json "$logs/nightly.jsonl" "$@"
}

case_RunsEachLineAsOneArgumentExactly() {
    printf '%s\n' '# a comment' '' '   ' $'\t# an indented comment' '-s' '--exclude-dir' \
        '/srv/My Cache ' 'a#b' '$HOME' "'quoted'" '"double"' 'back\slash' 'a;b|c&d' \
        '$(touch '"$work"'/evaluated)' >"$jobs/nightly"
    printf 'scan:/srv/*' >>"$jobs/nightly"
    run nightly
    expect_status 0
    expect_stderr ''
    expect_recorded "$(expect_args -s --exclude-dir '/srv/My Cache ' 'a#b' '$HOME' "'quoted'" \
        '"double"' 'back\slash' 'a;b|c&d' '$(touch '"$work"'/evaluated)' 'scan:/srv/*')"
    [ ! -e "$work/evaluated" ] || fail "a line was evaluated by a shell"
}

case_PassesTheExitStatusThrough() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    for status in 0 1 2 3; do
        STUB_STATUS=$status run nightly
        expect_status "$status"
        expect_recorded "$(expect_args scan:/srv)"
    done
}

# So that a signal to the job (systemctl stop, Ctrl-C) reaches lumclient, and its status
# tells the signal.
case_BecomesLumclient() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    run nightly
    expect_status 0
    [ "$(cat "$work/parent")" = $$ ] || fail "lumclient ran as a child of the wrapper"
}

case_AnEmptyJobRunsLumclientWithItsOptionsOnly() {
    printf '# nothing yet\n\n' >"$jobs/nightly"
    run nightly
    expect_status 0
    expect_recorded "$(expect_args)"
}

case_MakesTheLogFolderOnlyRootCanWrite() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    run nightly
    expect_status 0
    [ "$(stat -c %a "$logs")" = 750 ] || fail "log folder mode $(stat -c %a "$logs"), not 750"
}

case_AcceptsAStickyFolderAboveTheJobFolder() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    chmod 1777 "$etc"
    run nightly
    expect_status 0
    expect_recorded "$(expect_args scan:/srv)"
}

case_RefusesAMissingJob() {
    run nightly
    expect_refused "no job file $jobs/nightly"
}

case_RefusesAJobThatIsALink() {
    printf 'scan:/srv\n' >"$work/elsewhere"
    ln -s "$work/elsewhere" "$jobs/nightly"
    run nightly
    expect_refused "$jobs/nightly is a symbolic link: refused"
}

case_RefusesAJobFolderThatIsALink() {
    mv "$jobs" "$etc/real"
    ln -s real "$jobs"
    printf 'scan:/srv\n' >"$etc/real/nightly"
    run nightly
    expect_refused "$jobs is a symbolic link: refused"
}

case_RefusesWhatItsGroupOrOthersCanWrite() {
    local target mode
    # What is made writable, and how.
    while read -r target mode; do
        new_tree
        printf 'scan:/srv\n' >"$jobs/nightly"
        target=${target/JOBS/$jobs}
        target=${target/ETC/$etc}
        chmod "$mode" "$target"
        run nightly
        expect_refused "$target is writable by its group or others: refused"
    done <<'TABLE'
JOBS/nightly 664
JOBS/nightly 646
JOBS/nightly 666
JOBS 775
JOBS 757
JOBS 1777
ETC 777
TABLE
}

case_RefusesWhatAnotherUserOwns() {
    [ "$(id -u)" -eq 0 ] || skip "only root can give a file to another user"
    local target
    for target in JOBS/nightly JOBS ETC; do
        new_tree
        printf 'scan:/srv\n' >"$jobs/nightly"
        target=${target/JOBS/$jobs}
        target=${target/ETC/$etc}
        chown 65534 "$target"
        run nightly
        expect_refused "$target is owned by uid 65534, not by root: refused"
    done
}

case_RefusesAJobThatIsNotARegularFile() {
    mkdir "$jobs/nightly"
    run nightly
    expect_refused "$jobs/nightly is not a regular file: refused"
}

case_RefusesANameThatIsNoFileName() {
    local name rule="(letters, digits and _.@:+- only, not beginning with . or -)"
    printf 'scan:/srv\n' >"$jobs/nightly"
    for name in ../jobs/nightly ../nightly .nightly -q a/b '' 'night ly' $'night\nly'; do
        run "$name"
        expect_refused "invalid job name: '$name' $rule"
    done
}

case_RefusesAJobWrittenWithCarriageReturns() {
    printf -- '-s\r\nscan:/srv/*\r\n' >"$jobs/nightly"
    run nightly
    expect_refused "$jobs/nightly holds a carriage return: refused"
}

case_RefusesAnythingButOneName() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    run
    expect_refused "usage: lumclient-job NAME (a job file in $jobs)"
    run nightly nightly
    expect_refused "usage: lumclient-job NAME (a job file in $jobs)"
}

case_RefusesALogFolderOthersCanWrite() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    mkdir -p "$logs"
    chmod 777 "$logs"
    run nightly
    expect_refused "$logs is writable by its group or others: refused"
}

case_SkipsARunWhileTheLastOneIsRunning() {
    printf 'scan:/srv\n' >"$jobs/nightly"
    mkdir -p "$logs"
    # The lock held as a running job holds it; flock waits for nothing here.
    exec {lock}>>"$logs/nightly.lock"
    flock -n "$lock" || fail "cannot take the lock"
    run nightly
    exec {lock}>&-
    expect_refused "job nightly is running already: this run is skipped"
    run nightly
    expect_status 0
}

# --- The harness -----------------------------------------------------------------------

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}

# A fresh tree of folders for the job and its results, below the test's own folder: etc
# (which holds the job folder), jobs, logs (not made: the wrapper makes it).
new_tree() {
    trees=$((trees + 1))
    etc=$work/$trees/etc
    jobs=$etc/jobs
    logs=$work/$trees/log/lumclient
    mkdir -p "$jobs"
}

# Runs the wrapper on ARGS: status, standard error, what the stub recorded.
run() {
    rm -f "$work/recorded"
    status=0
    LUMCLIENT_JOB_PROGRAM=$stub LUMCLIENT_JOB_DIR=$jobs LUMCLIENT_JOB_LOGS=$logs \
        "$wrapper" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
    stderr=$(cat "$work/stderr")
}
expect_status() {
    [ "$status" -eq "$1" ] || fail "status $status, not $1; standard error: $stderr"
}
expect_stderr() {
    [ "$stderr" = "$1" ] || fail "standard error: [$stderr], not [$1]"
}
expect_recorded() {
    [ -e "$work/recorded" ] || fail "lumclient was not run"
    local recorded
    recorded=$(cat "$work/recorded")
    [ "$recorded" = "$1" ] || fail "lumclient ran with"$'\n'"$recorded"$'\n'"not"$'\n'"$1"
}
# Status 2, the message, and lumclient never run.
expect_refused() {
    expect_status 2
    expect_stderr "lumclient-job: $1"
    [ ! -e "$work/recorded" ] || fail "lumclient was run: $(cat "$work/recorded")"
}

if [ "${1:-}" = --list ]; then
    declare -F | sed -n 's/^declare -f case_//p'
    exit 0
fi
wrapper=$1
declare -F "case_$2" >/dev/null || fail "no case $2"

umask 022
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trees=0
new_tree
stub=$work/lumclient
cat >"$stub" <<STUB
#!/bin/sh
printf '[%s]\n' "\$@" >"$work/recorded"
echo "\$PPID" >"$work/parent"
exit \${STUB_STATUS:-0}
STUB
chmod 755 "$stub"
"case_$2"
echo "$2: passed"
