#!/usr/bin/env bash
# sheaf's whole run (both output files, answers on stdin) against the one-file
# merges users would pick instead, and against a plain copy: every input `cat`
# into one file, then `cp` of that file, which reads the inputs once and
# writes two output-sized files, as sheaf does. Run by hand:
#   bench/run_bench.sh S|M|L|X|T|O [rounds]
# After a warm-up round (all outputs checked), each round runs every tool once,
# in alternating order; prints medians of wall time, CPU time (user + system),
# peak resident memory, output size (also as a share of the sources' size),
# and the median of the per-round ratios sheaf/tool. Each sheaf run is checked
# for the page count of both outputs and the number of bookmarks it added.
# Then it times sheaf's two passes apart (bench/pass_times) and prints the
# bookmark pass's share of the merge pass.
# Every run starts with the earlier outputs gone, everything written back
# (sync) and a pause of a second, so no tool pays for another's dirty pages.
# sheaf syncs its outputs before renaming them into place; the peers and
# `copy` do not; `copy_sync` is the copy with both files synced; `copy_direct`
# writes both files at once straight to the disk (dd, O_DIRECT) and syncs
# them: about as fast as two durable output-sized files can be written here.
# Environment: CORPUS (corpora folder, default /tmp/sheaf-corpus), TOOLS (default
# "sheaf qpdf mutool pdfunite copy copy_sync copy_direct"), SHEAF (the binary, default
# build/sheaf), BEFORE (another sheaf binary, run as the tool "before" when
# TOOLS names it: an earlier build measured in the same rounds).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shape=${1:?usage: run_bench.sh S|M|L|X|T|O [rounds]}
rounds=${2:-5}
corpus=${CORPUS:-/tmp/sheaf-corpus}/$shape
read -r -a tools <<<"${TOOLS:-sheaf qpdf mutool pdfunite copy copy_sync copy_direct}"
sheaf_bin=${SHEAF:-$root/build/sheaf}
before_bin=${BEFORE:-}
make_corpus=$root/build/bench/make_corpus
pass_times=$root/build/bench/pass_times

# The peers, the timer and what the corpus generator needs.
packages=(qpdf mupdf-tools poppler-utils time python3-fonttools fonts-dejavu-core)
source "$root/scripts/install_missing.sh"
install_missing "${packages[@]}"
# The build, and the bench's own programs, which the default build leaves out:
# built every time, so no stale binary is timed.
"$root/scripts/setup.sh" sheaf make_corpus pass_times

if [ ! -f "$corpus/pages.txt" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus"
    fonts=$corpus/fonts
    if [ "$shape" = M ] || [ "$shape" = T ]; then
        dejavu=/usr/share/fonts/truetype/dejavu
        /usr/bin/python3 "$root/bench/font_subsets.py" "$fonts" \
            "$dejavu/DejaVuSans.ttf" "$dejavu/DejaVuSans-Bold.ttf" "$dejavu/DejaVuSerif.ttf" "$dejavu/DejaVuSansMono.ttf" 2>/dev/null
    fi
    nice "$make_corpus" "$shape" "$corpus" "$fonts"
fi
mapfile -t files <"$corpus/files.txt"
pages=$(cat "$corpus/pages.txt")
# pdfunite and sheaf keep every source open at once.
ulimit -n "$(ulimit -Hn)"

work=$corpus/run
rm -rf "$work"
mkdir -p "$work/cwd"
for tool in sheaf before; do
    printf '%s\n%s\n%s\n' "$corpus/in" "$work/$tool" "none" >"$work/answers.$tool"
done

# qpdf exits with 3 after mere warnings, still printing the count.
npages() { qpdf --show-npages "$1" 2>/dev/null || [ $? -eq 3 ] || echo "unreadable"; }

# Top-level outline items (mutool lists children with one more tab).
top_items() { mutool show "$1" outline 2>/dev/null | awk -F'\t' 'NF == 3' | wc -l; }

# Checks a tool's output; exits on a wrong page count, or when sheaf's
# merge_bookmark.pdf lacks one new top-level bookmark per source.
check() {
    local tool=$1 f
    local outputs=("$work/$tool/out.pdf")
    case $tool in
        sheaf | before)
               outputs=("$work/$tool/merge.pdf" "$work/$tool/merge_bookmark.pdf")
               local added=$(($(top_items "$work/$tool/merge_bookmark.pdf") - $(top_items "$work/$tool/merge.pdf")))
               if [ "$added" -ne "${#files[@]}" ]; then
                   echo "FAIL: $tool added $added top-level bookmarks for ${#files[@]} sources" >&2
                   exit 1
               fi ;;
        copy*) return 0 ;;
    esac
    for f in "${outputs[@]}"; do
        local n
        n=$(npages "$f")
        if [ "$n" != "$pages" ]; then
            echo "FAIL: $tool wrote $f with $n pages, expected $pages" >&2
            exit 1
        fi
    done
}

# One timed run of a tool: prints "wall cpu peak_kb output_bytes".
one() {
    local tool=$1 out=$work/$1 t=$work/time.txt
    rm -rf "$out"
    mkdir -p "$out"
    sync
    sleep 1
    case $tool in
        sheaf) (cd "$work/cwd" && /usr/bin/time -v -o "$t" "$sheaf_bin" <"$work/answers.sheaf" >/dev/null) ;;
        before) (cd "$work/cwd" && /usr/bin/time -v -o "$t" "$before_bin" <"$work/answers.before" >/dev/null) ;;
        qpdf) /usr/bin/time -v -o "$t" qpdf --empty --pages "${files[@]}" -- "$out/out.pdf" || [ $? -eq 3 ] ;;
        mutool) /usr/bin/time -v -o "$t" mutool merge -o "$out/out.pdf" "${files[@]}" >/dev/null 2>&1 ;;
        pdfunite) /usr/bin/time -v -o "$t" pdfunite "${files[@]}" "$out/out.pdf" 2>/dev/null ;;
        copy) /usr/bin/time -v -o "$t" bash -c 'cat "${@:2}" >"$1/out.pdf" && cp "$1/out.pdf" "$1/copy.pdf"' _ "$out" "${files[@]}" ;;
        copy_sync) /usr/bin/time -v -o "$t" bash -c 'cat "${@:2}" >"$1/out.pdf" && cp "$1/out.pdf" "$1/copy.pdf" && sync "$1/out.pdf" "$1/copy.pdf"' _ "$out" "${files[@]}" ;;
        copy_direct) /usr/bin/time -v -o "$t" bash -c 'for f in out copy; do cat "${@:2}" | dd of="$1/$f.pdf" bs=4M iflag=fullblock oflag=direct conv=fsync status=none & done; wait' _ "$out" "${files[@]}" ;;
        *) echo "unknown tool $tool" >&2; exit 2 ;;
    esac
    local main=$out/out.pdf
    case $tool in sheaf | before) main=$out/merge.pdf ;; esac
    awk -F': ' -v size="$(stat -c %s "$main")" '
        /Elapsed/ {n = split($2, t, ":"); e = (n == 3 ? t[1] * 3600 + t[2] * 60 + t[3] : t[1] * 60 + t[2])}
        /User time/ {u = $2} /System time/ {s = $2} /Maximum resident/ {m = $2}
        END {printf "%.2f %.2f %d %.0f\n", e, u + s, m, size}' "$t"
}

echo "shape $shape: $(wc -l <"$corpus/files.txt") files, $pages pages, $(du -sh --apparent-size "$corpus/in" | cut -f1) in; $rounds rounds"
for tool in "${tools[@]}"; do
    one "$tool" >/dev/null
    check "$tool"
done
: >"$work/runs.txt"
for ((r = 1; r <= rounds; r++)); do
    order=("${tools[@]}")
    if ((r % 2 == 0)); then
        order=()
        for ((i = ${#tools[@]} - 1; i >= 0; i--)); do order+=("${tools[i]}"); done
    fi
    for tool in "${order[@]}"; do
        one "$tool" >"$work/one.txt"
        read -r e c m s <"$work/one.txt"
        case $tool in sheaf | before) check "$tool" ;; esac
        echo "$r $tool $e $c $m $s" >>"$work/runs.txt"
    done
    echo "round $r: $(awk -v r="$r" '$1 == r {printf "%s %ss  ", $2, $3}' "$work/runs.txt")"
done

[ -f "$work/sheaf/merge_bookmark.pdf" ] && echo "sheaf's merge_bookmark.pdf: $(stat -c %s "$work/sheaf/merge_bookmark.pdf") bytes"
insize=$(find "$corpus/in" -type f -name '*.pdf' -printf '%s\n' | awk '{s += $1} END {print s}')
awk -v insize="$insize" '
    function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    # Median over the rounds of wall(of) / wall(name), or "-".
    function ratio(of, name,   key, p, q, nq) {
        nq = 0
        for (key in wall) { split(key, p, SUBSEP); if (p[2] == name && ((p[1], of) in wall) && wall[key] > 0) q[++nq] = wall[p[1], of] / wall[key] }
        return nq ? sprintf("%.2f", median(q, nq)) : "-"
    }
    { wall[$1, $2] = $3; if (!($2 in seen)) { seen[$2] = 1; names[++k] = $2 } }
    { n[$2]++; W[$2, n[$2]] = $3; C[$2, n[$2]] = $4; M[$2, n[$2]] = $5; S[$2, n[$2]] = $6 }
    END {
        printf "| tool | wall s | CPU s | peak RSS MB | output MB | output/sources | sheaf/tool |%s\n|---|---:|---:|---:|---:|---:|---:|%s\n",
               ("before" in seen) ? " before/tool |" : "", ("before" in seen) ? "---:|" : ""
        for (t = 1; t <= k; t++) {
            name = names[t]; delete w; delete c; delete m; delete s
            for (i = 1; i <= n[name]; i++) { w[i] = W[name, i]; c[i] = C[name, i]; m[i] = M[name, i]; s[i] = S[name, i] }
            printf "| %s | %.2f | %.2f | %.0f | %.1f | %.0f%% | %s |%s\n", name, median(w, n[name]), median(c, n[name]),
                   median(m, n[name]) / 1024, median(s, n[name]) / 1048576, 100 * median(s, n[name]) / insize,
                   ratio("sheaf", name),
                   ("before" in seen) ? " " ratio("before", name) " |" : ""
        }
    }' "$work/runs.txt"

# The bookmark pass against the merge pass, both timed inside one whole run
# (PASSES=0 leaves this out).
[ "${PASSES:-1}" = 0 ] && exit 0
: >"$work/passes.txt"
for ((r = 1; r <= (rounds < 3 ? 3 : rounds); r++)); do
    rm -rf "$work/passes"
    sync
    (cd "$work/cwd" && "$pass_times" "$corpus/in" "$work/passes") >>"$work/passes.txt"
done
sort -n -k6 "$work/passes.txt" | awk '{m[NR] = $2; b[NR] = $4; s[NR] = $6}
    END {i = int((NR + 1) / 2); printf "passes (median of %d by share): merge %.2f s, bookmark %.2f s, share %.2f\n", NR, m[i], b[i], s[i]}'
