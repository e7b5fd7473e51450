#!/usr/bin/env bash
# Puts a run's verdicts (lumbench --verdicts FILE) into the table of the latest judged run in
# a README, between the lines <!-- latest-run:begin --> and <!-- latest-run:end -->: the rows
# of each series the run judged are replaced by its own, the other series' rows stay, a new
# series comes last. Usage: splice-verdicts.sh VERDICTS README RUN (RUN: the run's date)
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: splice-verdicts.sh VERDICTS README RUN" >&2; exit 2; }
verdicts=$1
readme=$2
run=$3
if ! grep -qx '<!-- latest-run:begin -->' "$readme" || ! grep -qx '<!-- latest-run:end -->' "$readme"; then
    echo "$readme: no lines <!-- latest-run:begin --> and <!-- latest-run:end -->" >&2
    exit 1
fi
spliced=$(mktemp "$readme.XXXXXX")
trap 'rm -f "$spliced"' EXIT
awk -v run="$run" '
function cell(text) { gsub(/\|/, "\\|", text); return text }
function trim(text) { gsub(/^ +| +$/, "", text); return text }
FNR == NR {
    split($0, f, "\t")
    if (!(f[1] in fresh))
        order[++runSeries] = f[1]
    fresh[f[1]] = fresh[f[1]] sprintf("| %s | %s | %s | %s | %s | %s |\n", cell(f[1]), cell(f[3]),
                                      f[4], cell(f[5]), f[2] == "-" ? "" : f[2], run)
    next
}
$0 == "<!-- latest-run:begin -->" { print; inside = 1; next }
inside && $0 == "<!-- latest-run:end -->" {
    printf "%s", before
    if (header == "")
        header = "| series | judged | figure | target | verdict | run |\n|---|---|---:|---|---|---|\n"
    printf "%s", header
    for (i = 1; i <= tableSeries; i++)
        printf "%s", (shown[i] in fresh) ? fresh[shown[i]] : old[shown[i]]
    for (i = 1; i <= runSeries; i++)
        if (!(order[i] in old))
            printf "%s", fresh[order[i]]
    printf "%s", after
    print
    inside = 0
    next
}
inside && /^\|/ {
    if (++tableLines <= 2) { header = header $0 "\n"; next }
    split($0, f, "|")
    series = trim(f[2])
    if (!(series in old))
        shown[++tableSeries] = series
    old[series] = old[series] $0 "\n"
    next
}
inside { if (tableLines == 0) before = before $0 "\n"; else after = after $0 "\n"; next }
{ print }
' FS='\n' "$verdicts" "$readme" >"$spliced"
cat "$spliced" >"$readme"
