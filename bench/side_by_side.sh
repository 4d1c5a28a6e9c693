#!/usr/bin/env bash
# Times two rtf2html builds against each other on the same generated editor
# bodies: CPU time (user + system) and peak memory of the whole process, the
# runs of the two builds interleaved so that the load of a shared machine
# weighs on both alike. Prints each build's medians and B's time over A's.
#
# usage: bench/side_by_side.sh BUILD_A BUILD_B [BUILD_C ...]
#        (build folders holding bin/rtf2html, e.g. an older checkout's
#        build/native; the bodies come from the first one's rtf_bench_body)
#        RUNS=5 sets the runs per build and file (the median is reported).
set -euo pipefail

(($# >= 2)) || { echo "usage: $0 BUILD_A BUILD_B [BUILD_C ...]" >&2; exit 2; }
builds=("$@")
for build in "${builds[@]}"; do
  [[ -x $build/bin/rtf2html ]] || { echo "missing $build/bin/rtf2html" >&2; exit 1; }
done
[[ -x ${builds[0]}/bin/rtf_bench_body ]] || { echo "missing ${builds[0]}/bin/rtf_bench_body" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "missing /usr/bin/time (Debian package 'time')" >&2; exit 1; }
runs=${RUNS:-5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${builds[0]}/bin/rtf_bench_body" 1000000 0 > "$work/body-1MB.rtf"
"${builds[0]}/bin/rtf_bench_body" 10000000 0 > "$work/body-10MB.rtf"
"${builds[0]}/bin/rtf_bench_body" 10000000 5000000 > "$work/body-10MB+pict5MB.rtf"
sync

# run_once BUILD FILE -> "cpu_seconds peak_kb"
run_once() {
  local TIMEFORMAT='%3U %3S' times user sys mem
  times=$({ time /usr/bin/time -f "%M" -o "$work/mem" "$1/bin/rtf2html" "$2" > /dev/null; } 2>&1)
  read -r user sys <<< "$times"
  read -r mem < "$work/mem"
  echo "$(echo "$user + $sys" | bc -l) $mem"
}

median() { sort -g | sed -n "$((runs / 2 + 1))p"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $runs interleaved runs each, medians, whole process"
for file in body-1MB body-10MB body-10MB+pict5MB; do
  declare -A cpus=() mems=()
  for ((k = 0; k < runs; k++)); do
    for b in "${!builds[@]}"; do
      read -r c m < <(run_once "${builds[$b]}" "$work/$file.rtf")
      cpus[$b]+="$c "
      mems[$b]+="$m "
    done
  done
  size=$(stat -c %s "$work/$file.rtf")
  first=
  for b in "${!builds[@]}"; do
    c=$(tr ' ' '\n' <<< "${cpus[$b]}" | grep . | median)
    m=$(tr ' ' '\n' <<< "${mems[$b]}" | grep . | median)
    [[ -n $first ]] || first=$c
    printf '%-20s %-40s CPU %7.3f s (%5.2f x the first)  peak %7.1f MB (%.2f x input)  runs: %s\n' "$file" "${builds[$b]}" \
      "$c" "$(awk -v a="$c" -v b="$first" 'BEGIN { if (b < 0.001) b = 0.001; print a / b }')" \
      "$(echo "$m / 1024" | bc -l)" "$(echo "$m * 1024 / $size" | bc -l)" "${cpus[$b]}"
  done
done
