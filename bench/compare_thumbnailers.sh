#!/usr/bin/env bash
# Times one screen of a folder four ways on the same files in the same run:
#   the browser (bench_browser --folder: first screen and ">>", net of its start-up),
#   folvthumb taking the twelve files in one process,
#   vipsthumbnail taking the same twelve files in one process, net of its start-up,
#   djpeg -scale 1/8 as two processes over the twelve files (JPEG folders only: the floor).
# Usage: bench/compare_thumbnailers.sh BUILD_DIR FOLDER [ROUNDS]
# Prints wall-clock and processor milliseconds and the peak resident memory of folvthumb and
# vipsthumbnail (GNU time); on a shared machine the processor time is the steadier figure.
set -euo pipefail
build=${1:?build folder, e.g. build/release}
folder=${2:?folder of pictures}
rounds=${3:-3}
bin="$build/bin"
mapfile -t files < <(find "$folder" -maxdepth 1 -type f | sort | head -12)
[ ${#files[@]} -gt 0 ] || { echo "no files in $folder" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# ms of wall clock and of processor (user + system) for one command, and its peak resident
# memory in MB (0 without GNU time).
timed() {
  local t0 c0 t1 c1 me=$BASHPID peak=0
  t0=$(date +%s%N)
  c0=$(awk '{print $14+$15+$16+$17}' /proc/$me/stat)
  # Shell functions (the djpeg floor) run as they are.
  if [ -x /usr/bin/time ] && ! declare -F "$1" >/dev/null; then
    /usr/bin/time -f %M -o "$out/peak" "$@" >/dev/null 2>&1
    peak=$(( $(tail -n 1 "$out/peak") / 1024 ))
  else
    "$@" >/dev/null 2>&1
  fi
  t1=$(date +%s%N)
  # Children's times are in fields 16 and 17 once they have been waited for.
  c1=$(awk '{print $14+$15+$16+$17}' /proc/$me/stat)
  echo "$(( (t1 - t0) / 1000000 )) $(( (c1 - c0) * 1000 / $(getconf CLK_TCK) )) $peak"
}

convert -size 1x1 xc:gray "$out/one.png" 2>/dev/null || printf 'P6\n1 1\n255\n\x80\x80\x80' >"$out/one.ppm"
one=$(ls "$out"/one.* | head -1)
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  "$bin/bench_browser" --folder "$folder" 2>/dev/null | sed 's/^/  browser: /'
  read -r w c m < <(timed "$bin/folvthumb" --size 85x63 --out-dir "$out" "${files[@]}")
  echo "  folvthumb, ${#files[@]} files: $w ms wall, $c ms processor, peak $m MB"
  if command -v vipsthumbnail >/dev/null; then
    read -r w0 c0 m0 < <(timed vipsthumbnail --size 85x63 "$one" -o "$out/tn_%s.png")
    read -r w c m < <(timed vipsthumbnail --size 85x63 "${files[@]}" -o "$out/tn_%s.png")
    echo "  vipsthumbnail, ${#files[@]} files: $w ms wall, $c ms processor, peak $m MB;" \
      "net of start-up $((w - w0)) ms wall, $((c - c0)) ms processor"
  fi
  if command -v djpeg >/dev/null && [[ "${files[0],,}" == *.jp*g ]]; then
    half=$(( (${#files[@]} + 1) / 2 ))
    floor() {
      (for f in "${files[@]:0:$half}"; do djpeg -scale 1/8 "$f"; done >/dev/null) &
      (for f in "${files[@]:$half}"; do djpeg -scale 1/8 "$f"; done >/dev/null) &
      wait
    }
    read -r w c m < <(timed floor)
    echo "  djpeg -scale 1/8, two processes: $w ms wall, $c ms processor"
  fi
done
