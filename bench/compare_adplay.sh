#!/bin/sh
# Tune synthesis beside AdPlug's own player: adplay renders a module to a WAV file with the
# emulator the program uses (woody), mono 16-bit at 48 kHz, once through its order list; then
# zarox-render-wav renders exactly as many samples through the program's tune player. Both are
# whole processes writing a WAV file, timed in CPU seconds (user + system, /usr/bin/time); the
# best of several runs counts. Budget: ours at most 1.0x adplay's.
#
#   bench/compare_adplay.sh [module.hsc] [build folder] [runs]
#
# Needs adplay (Debian package adplay) and GNU time (package time, /usr/bin/time).

set -eu

here=$(cd "$(dirname "$0")" && pwd)
module=${1:-$here/../../shared/testdata/SMKEREM.HSC}
build=${2:-$here/../build}
runs=${3:-5}
render=$build/zarox-render-wav
rate=48000

for tool in adplay /usr/bin/time "$render"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done
[ -f "$module" ] || { echo "missing module: $module" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds of the best of $runs runs of the command given.
best_cpu() {
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
        cpu=$(awk '{ printf "%.3f", $1 + $2 }' "$work/time")
        best=$(echo "${best:-$cpu} $cpu" | awk '{ print ($2 < $1) ? $2 : $1 }')
        i=$((i + 1))
    done
    echo "$best"
}

adplay_cpu=$(best_cpu adplay -O disk -d "$work/adplay.wav" -e woody -f "$rate" --mono --16bit \
    -o -q "$module")
samples=$(( ($(stat -c %s "$work/adplay.wav") - 44) / 2 ))
seconds=$(echo "$samples $rate" | awk '{ printf "%.6f", $1 / $2 }')
zarox_cpu=$(best_cpu "$render" "$module" "$work/zarox.wav" "$seconds")
zarox_samples=$(( ($(stat -c %s "$work/zarox.wav") - 44) / 2 ))

echo "module: $module"
echo "length: $seconds s ($samples samples adplay, $zarox_samples samples zarox) at $rate Hz"
echo "$adplay_cpu $zarox_cpu $seconds" | awk '{
    printf "adplay -e woody:   %.3f CPU s  %6.1fx real time\n", $1, $3 / $1
    printf "zarox-render-wav:  %.3f CPU s  %6.1fx real time\n", $2, $3 / $2
    printf "zarox / adplay:    %.2fx\n", $2 / $1
}'
