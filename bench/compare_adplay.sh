#!/bin/sh
# Tune synthesis beside AdPlug's own player, side by side in one run, for SMKEREM.HSC (when it
# is here) and the four shipped tunes: adplay renders a module once through its order list to
# a WAV file with the program's emulator (Nuked OPL3) at the device's rate, 48 kHz; then
# zarox-render-wav renders exactly as many samples through the program's tune player (Nuked at
# the chip's 49716 Hz, libsoxr to 48 kHz, fade decorator, output capacitor). Both are whole
# processes writing a WAV file, timed in CPU seconds (user + system, /usr/bin/time); they
# take turns, and the best of several runs of each counts. Goal: ours at most 1.0x adplay's.
#
# adplay runs Nuked only in stereo, so it writes twice the bytes; it brings the chip to 48 kHz
# with Nuked's own linear interpolation, where the program uses a 28-bit filter.
#
#   bench/compare_adplay.sh [build folder] [runs] [module.hsc ...]
#
# Needs adplay (Debian package adplay) and GNU time (package time, /usr/bin/time).

set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
[ "$#" -ge 2 ] && shift 2 || shift "$#"
render=$build/zarox-render-wav
rate=48000

for tool in adplay /usr/bin/time "$render"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The modules: those given, else SMKEREM.HSC if present and the four tunes of the build.
if [ "$#" -eq 0 ]; then
    real=$here/../../shared/testdata/SMKEREM.HSC
    [ -f "$real" ] && set -- "$real"
    for n in 1 2 3 4; do set -- "$@" "$build/zrx-info.da$n"; done
fi

# CPU seconds (user + system) of one run of the command given.
cpu_of() {
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}
smaller() { echo "$1 $2" | awk '{ print ($2 < $1) ? $2 : $1 }'; }

printf "%-14s %9s %13s %13s %8s\n" module seconds "adplay CPU s" "zarox CPU s" ratio
for module in "$@"; do
    [ -f "$module" ] || { echo "missing module: $module" >&2; exit 2; }
    name=$(basename "$module")
    # adplay knows an HSC module by its file name's ending.
    cp "$module" "$work/module.hsc"
    # (The module list above was read once; the positional parameters are free now.)
    set -- adplay -O disk -d "$work/adplay.wav" -e nuked -f "$rate" --stereo --16bit -o -q \
        "$work/module.hsc"
    adplay_cpu=$(cpu_of "$@")
    frames=$(( ($(stat -c %s "$work/adplay.wav") - 44) / 4 ))
    seconds=$(echo "$frames $rate" | awk '{ printf "%.6f", $1 / $2 }')
    zarox_cpu=$(cpu_of "$render" "$module" "$work/zarox.wav" "$seconds")
    # The two take turns, so that a change in the machine's load meets both alike.
    i=1
    while [ "$i" -lt "$runs" ]; do
        adplay_cpu=$(smaller "$adplay_cpu" "$(cpu_of "$@")")
        zarox_cpu=$(smaller "$zarox_cpu" "$(cpu_of "$render" "$module" "$work/zarox.wav" "$seconds")")
        i=$((i + 1))
    done
    echo "$name $seconds $adplay_cpu $zarox_cpu" | awk '{
        printf "%-14s %9.1f %13.3f %13.3f %7.2fx\n", $1, $2, $3, $4, $4 / $3 }'
done
