#!/usr/bin/env bash
# Builds the Debian packages into a private folder and checks what they hold and need.
# Usage: deb.sh BUILD_DIR VERSION MAINTAINER [CONFIG]
set -euo pipefail
build=$1
version=$2
maintainer=$3
config=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack_args=(-G DEB --config "$build/CPackConfig.cmake" -B "$work/out")
[ -z "$config" ] || cpack_args+=(-C "$config")
cpack "${cpack_args[@]}" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }

runtime=$(find "$work/out" -maxdepth 1 -name "lumclient_${version}_*.deb")
dev=$(find "$work/out" -maxdepth 1 -name "lumclient-dev_${version}_*.deb")
[ -n "$runtime" ] && [ -n "$dev" ] || { ls -l "$work/out"; fail "expected lumclient and lumclient-dev packages"; }

# Paths only, without the leading "."; a symbolic link's target cut off.
contents() { dpkg-deb -c "$1" | awk '{ print substr($6, 2) }'; }
has() { grep -qxE "$2" <<<"$1" || fail "$3 lacks $2"; }
lacks() { ! grep -qE "$2" <<<"$1" || fail "$3 holds $(grep -E "$2" <<<"$1" | head -1)"; }

files=$(contents "$runtime")
echo "lumclient:"; echo "$files"
has "$files" '/usr/bin/lumclient' lumclient
has "$files" '/usr/share/man/man1/lumclient\.1(\.gz)?' lumclient
has "$files" '/etc/orvex/qzav\.ini' lumclient
has "$files" '/usr/share/doc/lumclient/examples/qzav\.ini' lumclient
has "$files" '/usr/share/doc/lumclient/examples/nightly\.job' lumclient
has "$files" '/etc/logrotate\.d/lumclient' lumclient
has "$files" '/usr/libexec/lumclient/lumclient-job' lumclient
has "$files" '/usr/lib/systemd/system/lumclient-scan@\.service' lumclient
has "$files" '/usr/lib/systemd/system/lumclient-scan@\.timer' lumclient
lacks "$files" '/include/|\.a$|/cmake/|standin|bench|fuzz|/usr/etc/' lumclient

[ "$(dpkg-deb -f "$runtime" Package)" = lumclient ] || fail "wrong package name"
[ "$(dpkg-deb -f "$runtime" Version)" = "$version" ] || fail "version is not $version"
[ "$(dpkg-deb -f "$runtime" Section)" = utils ] || fail "section is not utils"
depends=$(dpkg-deb -f "$runtime" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }')
for package in libpocofoundation libpocojson libpocoutil libpocoxml; do
    grep -qxE "${package}[0-9]+" <<<"$names" || fail "lumclient does not depend on $package"
done
for package in libstdc++6 libc6; do
    grep -qxF "$package" <<<"$names" || fail "lumclient does not depend on $package"
done
conffiles=$(dpkg-deb -I "$runtime" conffiles)
[ "$conffiles" = $'/etc/orvex/qzav.ini\n/etc/logrotate.d/lumclient' ] ||
    fail "the conffiles are not qzav.ini and the log rotation: $conffiles"

devfiles=$(contents "$dev")
echo "lumclient-dev:"; echo "$devfiles"
for header in qztools/Exception qztools/File Socket/Socket scanclient/ScanClient.h; do
    has "$devfiles" "/usr/include/lumclient/$header" lumclient-dev
done
for library in qztools socket scanclient; do
    has "$devfiles" "/usr/lib/([^/]+/)?lib$library\\.a" lumclient-dev
done
has "$devfiles" "/usr/lib/([^/]+/)?cmake/scanclient/scanclientConfig\\.cmake" lumclient-dev
lacks "$devfiles" '/usr/bin/|/etc/|/man/|standin|bench|fuzz' lumclient-dev
dpkg-deb -f "$dev" Depends | grep -q libpoco-dev || fail "lumclient-dev does not depend on libpoco-dev"

# What Debian asks of every package: its terms, its history, the maintainer configured.
for deb in "$runtime" "$dev"; do
    package=$(dpkg-deb -f "$deb" Package)
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "$package: maintainer is not $maintainer"
    dpkg-deb -x "$deb" "$work/$package"
    doc="$work/$package/usr/share/doc/$package"
    head -n 1 "$doc/copyright" | grep -qF 'copyright-format/1.0' || fail "$package: no machine-readable copyright"
    zcat "$doc/changelog.gz" >"$work/changelog" || fail "$package: no changelog.gz"
    head -n 1 "$work/changelog" | grep -qF "lumclient ($version) " || fail "$package: the changelog does not begin with $version"
    grep -qF " -- $maintainer  " "$work/changelog" || fail "$package: the changelog is not signed by $maintainer"
done
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$runtime" "$dev" || fail "lintian refuses the packages"
else
    echo "lintian is not installed: the packages are not checked against Debian's policy"
fi

dpkg-deb -x "$runtime" "$work/root"
bash "$(dirname "$0")/units.sh" /usr/lib/systemd/system /usr/libexec/lumclient/lumclient-job \
    /usr/bin/lumclient "$work/root"

# The packaged program runs: with no command it prints its usage and exits with 0.
status=0
# A configuration of its own: a named file must exist, and the machine's is not the test's.
printf '[common]\nSocket=%s\n' "$work/none.sock" >"$work/qzav.ini"
LUMCLIENT_CONFIG="$work/qzav.ini" "$work/root/usr/bin/lumclient" >"$work/usage" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$work/usage"; fail "lumclient exited with $status"; }
grep -qF "Syntax: lumclient [options] <command>" "$work/usage" || { cat "$work/usage"; fail "no usage text"; }
echo "packages are complete"
