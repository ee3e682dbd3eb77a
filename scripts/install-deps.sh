#!/bin/sh
# Installs the Debian packages that one or more uses of Zarox '98 need (as root, or through
# sudo), and nothing else. Does nothing when everything is there already. The names are the
# same on Debian 12 and 13, but for the clang runtime, whose name carries the version of the
# release's default clang: that version is read from the clang package (the installed one, or
# the one apt would install).
#
#   scripts/install-deps.sh run          building and running the program
#   scripts/install-deps.sh test         building and running the tests and benchmarks
#   scripts/install-deps.sh web          building the browser form and running its tests
#   scripts/install-deps.sh terminals    the real terminal emulators under Xvfb that the
#                                        real-terminal test stage drives and photographs
#   scripts/install-deps.sh tunes        the tune figures and spectrograms
#   scripts/install-deps.sh sound        the real sound server (a null sink) that the sound
#                                        server test plays through and records
#   scripts/install-deps.sh package      the Debian package's tools and checks, and the
#                                        manual page's lint
#   scripts/install-deps.sh run test ... several sets at once
set -eu

# Each set lists only its own packages; "test" builds on "run". @clang-rt stands for the
# sanitizer and libFuzzer runtime of the default clang (libclang-rt-14-dev on Debian 12,
# libclang-rt-19-dev on Debian 13).
set_run="build-essential cmake pkg-config libadplug-dev libbinio-dev libsdl2-dev libsoxr-dev \
  libncurses-dev"
set_test="$set_run clang @clang-rt libvterm-dev libansilove-dev \
  libgtest-dev libgmock-dev libbenchmark-dev adplay sox hyperfine time python3 python3-numpy"
# The format and clang-tidy stages of scripts/test.sh.
set_test="$set_test clang-format clang-tidy"
# Emscripten, Debian's source tools (the libraries are compiled from their source packages),
# libansilove and libpng for the font atlas, chromium for the page's tests.
set_web="build-essential cmake pkg-config dpkg-dev autoconf automake libtool emscripten nodejs \
  libansilove-dev libpng-dev chromium"
set_sound="pulseaudio pulseaudio-utils"
set_package="dpkg-dev file lintian mandoc groff-base"
set_terminals="xvfb xauth xterm rxvt-unicode kitty lxterminal tmux screen konsole xdotool \
  imagemagick x11-utils fonts-dejavu-core python3"
# The tune figures and spectrograms (tools/tune_analysis).
set_tunes="adplay sox python3 python3-numpy"

[ "$#" -gt 0 ] || { echo "usage: $0 run|test|sound|package|web|terminals|tunes ..." >&2; exit 2; }
wanted=""
for use in "$@"; do
  case "$use" in
    run) wanted="$wanted $set_run" ;;
    test) wanted="$wanted $set_test" ;;
    # npm only where no npm is there (a Node.js of another source brings its own).
    web) wanted="$wanted $set_web $(command -v npm >/dev/null || echo npm)" ;;
    terminals) wanted="$wanted $set_terminals" ;;
    tunes) wanted="$wanted $set_tunes" ;;
    sound) wanted="$wanted $set_sound" ;;
    package) wanted="$wanted $set_package" ;;
    *) echo "$0: unknown package set: $use" >&2; exit 2 ;;
  esac
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
updated=""
apt_update() {
  [ -n "$updated" ] && return
  $SUDO apt-get update
  updated=yes
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# The major version of the default clang: the clang package depends on clang-<version>.
# Without clang installed, apt's lists must know it (apt_update first where they do not).
clang_version() {
  if installed clang; then
    depends="$(dpkg-query -W -f='${Depends}' clang)"
  else
    depends="$(apt-cache show --no-all-versions clang | sed -n 's/^Depends: //p')"
  fi
  version="$(printf '%s\n' "$depends" | tr ',' '\n' | sed -n 's/^ *clang-\([0-9][0-9]*\)\b.*/\1/p' |
    head -n 1)"
  [ -n "$version" ] || { echo "$0: no clang-<version> among clang's dependencies" >&2; exit 1; }
  echo "$version"
}

case " $wanted " in
  *" @clang-rt "*) installed clang || apt-cache show clang >/dev/null 2>&1 || apt_update ;;
esac
missing=""
for p in $wanted; do
  [ "$p" = @clang-rt ] && p="libclang-rt-$(clang_version)-dev"
  case " $missing " in *" $p "*) continue ;; esac
  installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
apt_update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
