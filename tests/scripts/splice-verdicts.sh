#!/usr/bin/env bash
# bench/splice-verdicts.sh on a sample: the series a run judged get its rows, the others keep
# theirs, a new one comes last, the text around the table stays; without the markers it
# fails and changes nothing. Usage: splice-verdicts.sh SOURCE_DIR
set -euo pipefail
splice=$1/bench/splice-verdicts.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/README.md" <<'END'
# Title

<!-- latest-run:begin -->
| series | judged | figure | target | verdict | run |
|---|---|---:|---|---|---|
| design | unix 2000 files: wall | 1.12 | ≤ 1.10 | MISSED | 2026-01-01 |
| jobs | old row one | 0.90 | ≥ 0.95 | MISSED | 2026-01-01 |
| jobs | old row two | 0.99 | ≥ 0.95 | met | 2026-01-01 |
| fleet | 20000 files, 2 servers | 1.00 | ≥ 0.90 | met | 2026-01-01 |

Rows come from scripts/bench --update-plots.
<!-- latest-run:end -->

## Method
| a | table | outside |
END
printf '%s\t%s\t%s\t%s\t%s\n' \
    jobs met "unix 2000 files: n=8 files/s / 8 loops" 0.987 "≥ 0.95" \
    jobs FAILED "unix 2000 files: a | in it" "" "the stand-in did not start" \
    slow - "nothing judged" "" "" >"$work/verdicts.tsv"
cat >"$work/expected.md" <<'END'
# Title

<!-- latest-run:begin -->
| series | judged | figure | target | verdict | run |
|---|---|---:|---|---|---|
| design | unix 2000 files: wall | 1.12 | ≤ 1.10 | MISSED | 2026-01-01 |
| jobs | unix 2000 files: n=8 files/s / 8 loops | 0.987 | ≥ 0.95 | met | 2026-02-02 |
| jobs | unix 2000 files: a \| in it |  | the stand-in did not start | FAILED | 2026-02-02 |
| fleet | 20000 files, 2 servers | 1.00 | ≥ 0.90 | met | 2026-01-01 |
| slow | nothing judged |  |  |  | 2026-02-02 |

Rows come from scripts/bench --update-plots.
<!-- latest-run:end -->

## Method
| a | table | outside |
END
bash "$splice" "$work/verdicts.tsv" "$work/README.md" 2026-02-02
diff -u "$work/expected.md" "$work/README.md" || { echo "the splice differs"; exit 1; }

printf '# No table\n' >"$work/plain.md"
if bash "$splice" "$work/verdicts.tsv" "$work/plain.md" 2026-02-02 2>/dev/null; then
    echo "a README without the markers was accepted"
    exit 1
fi
[ "$(cat "$work/plain.md")" = "# No table" ] || { echo "a README without the markers changed"; exit 1; }
[ -z "$(find "$work" -name 'plain.md.*')" ] || { echo "a temporary file stayed behind"; exit 1; }
echo "the splice replaces the judged series' rows and keeps the rest"
