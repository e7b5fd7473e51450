# Sourced by the scripts that run lumclient against the stand-in server program: a private
# work folder and the server in it, both gone when the script exits.

# standin_session PREFIX: makes the folder $work (removed on exit, with the server).
standin_session() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    server=
    trap standin_cleanup EXIT
}

standin_cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}

# standin_start PROGRAM ARG...: starts the server with --ready in the background and returns
# once it listens; its output goes to $work/standin.log.
standin_start() {
    local program=$1
    shift
    "$program" --ready "$work/ready" "$@" >"$work/standin.log" 2>&1 &
    server=$!
    for _ in $(seq 1 600); do
        [ -s "$work/ready" ] && return 0
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    echo "the stand-in server did not start: $(cat "$work/standin.log")" >&2
    exit 1
}

# standin_test_file PATH: writes the standard anti-malware test file, put together here so that
# no file of the repository holds it.
standin_test_file() {
    printf '%s%s%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$' 'EICAR-STANDARD-ANTIVIRUS-TEST-FILE!' '$H+H*' \
        >"$1"
}
