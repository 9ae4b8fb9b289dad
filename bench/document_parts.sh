#!/usr/bin/env bash
# What a merge keeps of its sources' document-level parts, sheaf beside the
# peers: makes the fidelity folder (three sources, each part in two of them),
# merges it with each tool and prints a Markdown table of what each kept
# (bench/document_parts_check.py). Then the same for documents as people get
# them: two PDF/A exports, two signed files (tests/fixtures/) and two sources
# with page scripts, form scripts, named destinations and a layers panel.
# Counts only, no timing.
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

# merge_all FOLDER SOURCES...: each tool's merge of the folder, as FOLDER/{sheaf,pdfunite,qpdf,mutool}.pdf
merge_all() {
    local folder=$1
    shift
    (cd "$folder" && printf 'in\nout\nx\n' | "$root/build/sheaf" >/dev/null && mv out/merge.pdf sheaf.pdf)
    pdfunite "$@" "$folder/pdfunite.pdf"
    qpdf --empty --pages "$@" -- "$folder/qpdf.pdf"
    mutool merge -o "$folder/mutool.pdf" "$@"
}
mkdir -p "$work/pdfa/in/sub" "$work/signed/in/sub"
cp "$root/tests/fixtures/pdfa/export1.pdf" "$work/pdfa/in/"
cp "$root/tests/fixtures/pdfa/export2.pdf" "$work/pdfa/in/sub/"
cp "$root/tests/fixtures/signed/visible.pdf" "$work/signed/in/"
cp "$root/tests/fixtures/signed/invisible.pdf" "$work/signed/in/sub/"
"$root/build/bench/make_document_fixtures" "$work/scripted/in" scripted
merge_all "$work/pdfa" "$work/pdfa/in/export1.pdf" "$work/pdfa/in/sub/export2.pdf"
merge_all "$work/signed" "$work/signed/in/visible.pdf" "$work/signed/in/sub/invisible.pdf"
merge_all "$work/scripted" "$work/scripted/in/r.pdf" "$work/scripted/in/sub/s.pdf"

tools=(sheaf pdfunite "qpdf --empty --pages" "mutool merge")
files=("$work/out/merge.pdf" "$work/pdfunite.pdf" "$work/qpdf.pdf" "$work/mutool.pdf")
names=(sheaf pdfunite qpdf mutool)
for i in "${!files[@]}"; do
    python3 "$root/bench/document_parts_check.py" "${files[$i]}" >"$work/kept-$i.txt"
    python3 "$root/bench/document_parts_check.py" --received "$work/pdfa/${names[$i]}.pdf" \
        "$work/signed/${names[$i]}.pdf" "$work/scripted/${names[$i]}.pdf" "$work/signed/in/visible.pdf" >>"$work/kept-$i.txt"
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
