#!/usr/bin/env bash
# Compresses every PDF of a folder with each profile and prints, per file and in
# total: input and output bytes, ratio, seconds and peak memory. With Ghostscript
# installed, its pdfwrite at the ebook setting runs on the same files for comparison.
# Usage: bench/compress_corpus.sh [folder] (default: ../shared/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
folder=${1:-../shared/corpus}
cli=build/bin/quorvel-cli
[ -x "$cli" ] || bash scripts/build.sh >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

measure() {  # label file command... ; prints "label file in out seconds peakKB"
  local label=$1 file=$2 target=$3; shift 3
  local stats
  /usr/bin/time -f "%e %M" -o "$out/.time" "$@" >/dev/null 2>&1 || true
  stats=$(tail -1 "$out/.time")
  local in_bytes out_bytes
  in_bytes=$(stat -c %s "$file")
  out_bytes=$(stat -c %s "$target" 2>/dev/null || echo 0)
  echo "$label $(basename "$file") $in_bytes $out_bytes $stats"
}

{
  for f in "$folder"/*.pdf; do
    for profile in high balanced smallest; do
      t="$out/$profile-$(basename "$f")"
      measure "$profile" "$f" "$t" "$cli" compress "$f" "$t" "$profile"
    done
    if command -v gs >/dev/null; then
      t="$out/gs-$(basename "$f")"
      measure "gs-ebook" "$f" "$t" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
        -sOutputFile="$t" "$f"
    fi
  done
} | awk '
  { printf "%-9s %-34s %10d -> %10d  %6.1f%%  %6.2fs  %7.1f MiB\n", $1, $2, $3, $4, ($3 ? 100*$4/$3 : 0), $5, $6/1024
    if ($4 > 0) { ins[$1] += $3; outs[$1] += $4; secs[$1] += $5; if ($6 > peak[$1]) peak[$1] = $6 } else failed[$1]++ }
  END {
    print ""
    for (k in ins) printf "total %-9s %12d -> %12d  %6.1f%%  %7.2fs  peak %7.1f MiB  failed %d\n", k, ins[k], outs[k], 100*outs[k]/ins[k], secs[k], peak[k]/1024, failed[k]
  }'
