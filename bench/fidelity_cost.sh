#!/usr/bin/env bash
# Plain page copy against the full copy (links, names, forms, outline, labels),
# whole process under /usr/bin/time -v, runs alternating.
#   bench/fidelity_cost.sh [work folder] [runs] [files] [pages] [bare]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$root/build/bench/fidelity_cost"
"$root/scripts/setup.sh" fidelity_cost
work=${1:-/tmp/sheaf-fidelity-bench}
runs=${2:-5}
files=${3:-200}
pages=${4:-50}
kind=${5:-}
src="$work/in-$files-$pages${kind:+-$kind}"
[ -d "$src" ] || "$bin" make "$src" "$files" "$pages" $kind

one() {  # mode -> "elapsed cpu peak_kb"
    /usr/bin/time -v "$bin" "$1" "$src" "$work/out-$1.pdf" 2>&1 >/dev/null |
        awk -F': ' '/Elapsed/ {n = split($2, t, ":"); e = (n == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2])}
                    /User time/ {u = $2} /System time/ {s = $2} /Maximum resident/ {m = $2}
                    END {printf "%.2f %.2f %d\n", e, u + s, m}'
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

: >"$work/runs.txt"
for ((i = 1; i <= runs; i++)); do
    for mode in plain full; do
        read -r e c m < <(one "$mode")
        echo "$mode $e $c $m" | tee -a "$work/runs.txt"
    done
done
for mode in plain full; do
    e=$(awk -v m=$mode '$1 == m {print $2}' "$work/runs.txt" | median)
    c=$(awk -v m=$mode '$1 == m {print $3}' "$work/runs.txt" | median)
    k=$(awk -v m=$mode '$1 == m {print $4}' "$work/runs.txt" | median)
    echo "$mode median: elapsed ${e}s, cpu ${c}s, peak ${k} KB"
done
awk '$1 == "plain" {pe = $2; pc = $3; pm = $4} $1 == "full" {printf "pair ratio full/plain: elapsed %.2f cpu %.2f peak %.2f\n", $2 / pe, $3 / pc, $4 / pm}' "$work/runs.txt"
ls -l "$work"/out-*.pdf | awk '{print $5, $9}'
