#!/usr/bin/env bash
# scripts/test checks the formatting of an unpacked source archive too, and fails on a badly
# formatted file there. Usage: format-without-git.sh SOURCE_DIR
set -euo pipefail
source=$1
command -v git >/dev/null && git -C "$source" rev-parse HEAD >/dev/null 2>&1 ||
    { echo "not a git checkout: nothing to copy"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The tracked files as they are in the working tree, without the metadata.
(cd "$source" && git ls-files -z | tar --null -T - -c) | tar -x -C "$work"
[ ! -e "$work/.git" ] || { echo "the archive holds git metadata"; exit 1; }
(cd "$work" && scripts/test --format-only) || { echo "format check failed on a clean tree"; exit 1; }

printf 'int  badly ( ) ;\n' >>"$work/app/main.cpp"
if (cd "$work" && scripts/test --format-only) >/dev/null 2>&1; then
    echo "a badly formatted file passed the format check"
    exit 1
fi
echo "the format check works without git metadata"
