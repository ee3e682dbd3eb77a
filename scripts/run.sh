#!/bin/sh
# Installs what is missing, builds Zarox '98 and starts it in the folder that holds its four
# tunes. Arguments are passed on to the program (for instance /# for the identification line).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target zarox zarox-tunes
cd build
exec ./zarox "$@"
