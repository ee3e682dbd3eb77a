#!/bin/sh
# Installs what building, running and testing Zarox '98 needs on Debian 12 (as root, or
# through sudo). Does nothing when everything is there already.
set -eu
PACKAGES="build-essential cmake pkg-config clang libclang-rt-14-dev \
  libadplug-dev libbinio-dev libsdl2-dev libvterm-dev libansilove-dev \
  libgtest-dev libgmock-dev libbenchmark-dev adplay sox hyperfine time python3"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
