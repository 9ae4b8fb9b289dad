#!/usr/bin/env bash
# What a merge keeps of its sources' document-level parts, sheaf beside the
# peers: makes the fidelity folder (three sources, each part in two of them),
# merges it with each tool and prints a Markdown table of what each kept
# (bench/document_parts_check.py). Counts only, no timing.
#   bench/document_parts.sh [work folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" sheaf make_document_fixtures
work=${1:-/tmp/sheaf-document-parts}
rm -rf "$work"
mkdir -p "$work/out"
"$root/build/bench/make_document_fixtures" "$work/in"
sources=("$work/in/a.pdf" "$work/in/sub/b.pdf" "$work/in/sub/sub/c.pdf")

(cd "$work" && printf 'in\nout\nx\n' | "$root/build/sheaf" >/dev/null)
pdfunite "${sources[@]}" "$work/pdfunite.pdf"
qpdf --empty --pages "${sources[@]}" -- "$work/qpdf.pdf"
mutool merge -o "$work/mutool.pdf" "${sources[@]}"

tools=(sheaf pdfunite "qpdf --empty --pages" "mutool merge")
files=("$work/out/merge.pdf" "$work/pdfunite.pdf" "$work/qpdf.pdf" "$work/mutool.pdf")
for i in "${!files[@]}"; do
    python3 "$root/bench/document_parts_check.py" "${files[$i]}" >"$work/kept-$i.txt"
done
{
    printf '| part |'
    printf ' %s |' "${tools[@]}"
    printf '\n|---|'
    printf -- ':-:|%.0s' "${tools[@]}"
    printf '\n'
    paste "$work"/kept-{0,1,2,3}.txt | awk -F'\t' '{printf "| %s | %s | %s | %s | %s |\n", $1, $2, $4, $6, $8}'
    catalog=$(qpdf --json=2 --json-key=qpdf "$work/out/merge_bookmark.pdf")
    shown=no
    [[ $catalog == *'"/PageMode": "/UseOutlines"'* ]] && shown=yes
    printf '| merge_bookmark.pdf opens with its bookmarks shown | %s | – | – | – |\n' "$shown"
    paste "$work"/kept-{0,1,2,3}.txt | awk -F'\t' '{for (i = 2; i <= 8; i += 2) n[i] += ($i == "yes")}
        END {printf "| kept, of %d | %d | %d | %d | %d |\n", NR, n[2], n[4], n[6], n[8]}'
}
