#!/bin/bash
# Builds the browser form of Zarox '98 into build-web/site: the page, its script, the
# WebAssembly module and the four tunes, a folder of static files for any web server.
#
#   scripts/build-web.sh            (installs what is missing through scripts/install-deps.sh web)
#   python3 -m http.server -d build-web/site -b 127.0.0.1 8000
#
# libbinio and AdPlug are compiled for WebAssembly from Debian's own source packages
# (apt-get source), into build-web/deps; nothing of theirs is kept in this repository. They are
# built once and reused while the source package version stays the same.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
out="${ZAROX_WEB_BUILD:-$root/build-web}"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6

scripts/install-deps.sh web

# Debian's emscripten runs its JavaScript tools with the system's node; they need the
# JavaScript libraries Debian keeps in /usr/share/nodejs (acorn).
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

# A deb-src entry for every Debian entry of this machine's release, so that apt-get source
# finds the packages the machine has. Written once, beside the existing entries.
ensure_source_entries() {
    if apt-get source --print-uris -qq libbinio >/dev/null 2>&1; then return; fi
    local codename list=/etc/apt/sources.list.d/zarox-web-src.sources
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    [ -n "$codename" ] || { echo "$0: no release codename in /etc/os-release" >&2; exit 1; }
    local entries=""
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -e "$file" ] && [ "$file" != "$list" ] || continue
        # deb822 stanzas of this release that fetch binary packages, as source stanzas.
        entries+="$(awk -v codename="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
            $0 ~ "(^|\n)Types:[^\n]*deb( |\n|$)" && $0 ~ "(^|\n)Suites:[^\n]*" codename {
                gsub(/(^|\n)#[^\n]*/, "")
                sub(/Types:[^\n]*/, "Types: deb-src")
                print
            }' "$file")"$'\n\n'
    done
    if [ -f /etc/apt/sources.list ]; then
        # One-line entries: "deb [options] URI suite components".
        local lines
        lines="$(awk -v codename="$codename" '$1 == "deb" {
                for (i = 2; i <= NF; ++i) if ($i !~ /^\[/ && $i !~ /\]$/) break
                if ($(i + 1) ~ "^" codename) { $1 = "deb-src"; print }
            }' /etc/apt/sources.list)"
        if [ -n "$lines" ]; then
            $SUDO tee /etc/apt/sources.list.d/zarox-web-src.list >/dev/null <<<"$lines"
        fi
    fi
    if [ -n "${entries//[$'\n']/}" ]; then
        $SUDO tee "$list" >/dev/null <<<"$entries"
    fi
    $SUDO apt-get update -qq
}

# Unpacks Debian's source package $1 into $deps/src-$1/tree; false when the version there
# is already built (the stamp names the version, so a new version is built again).
fetch_package() {
    local package="$1"
    local version
    version="$(apt-cache showsrc "$package" | awk '/^Version:/ { print $2; exit }')"
    stamp="$deps/stamp-$package-$version"
    [ -e "$stamp" ] && return 1
    echo "-- $package $version for WebAssembly"
    rm -rf "$deps/src-$package"
    mkdir -p "$deps/src-$package"
    (cd "$deps/src-$package" && apt-get source -qq --download-only "$package=$version" 2>&1 >/dev/null |
        grep -v "unsandboxed" >&2 || true
        dpkg-source --no-check -x ./*.dsc tree >/dev/null)
}

# Builds an autotools package with emscripten's configure and make into $deps. The sources are
# C++ of the C++14 days (libbinio declares "register" variables, which C++17 refuses): newer
# emscripten (Debian 13's) compiles C++17 unless told, Debian 12's C++14 anyway.
build_package() {
    local package="$1"
    shift
    fetch_package "$package" || return 0
    (cd "$deps/src-$package/tree" &&
        autoreconf -fi >autoreconf.log 2>&1 &&
        PKG_CONFIG_PATH="$deps/lib/pkgconfig" PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" \
            emconfigure ./configure --prefix="$deps" --host=wasm32-unknown-emscripten \
            --disable-shared --enable-static "$@" CFLAGS="-O2" CXXFLAGS="-O2 -std=gnu++14" \
            >configure.log 2>&1 ||
            { tail -n 30 configure.log >&2; exit 1; }
        emmake make -j"$jobs" >make.log 2>&1 || { tail -n 30 make.log >&2; exit 1; }
        emmake make install >install.log 2>&1 || { tail -n 30 install.log >&2; exit 1; })
    touch "$stamp"
}

deps="$out/deps"
mkdir -p "$deps"
ensure_source_entries
build_package libbinio
# emconfigure points pkg-config at emscripten's own folders: name libbinio directly.
build_package adplug libbinio_CFLAGS="-I$deps/include/libbinio" libbinio_LIBS="-L$deps/lib -lbinio"

# Three tools run on this machine: libansilove draws the font and the poster, glibc's iconv
# transliterates.
# CMake builds them (tools/web_host) with this machine's compiler, again only when they change.
host="$out/host"
cmake -S tools/web_host -B "$host" -DCMAKE_BUILD_TYPE=Release -DZAROX_WERROR=ON >/dev/null
cmake --build "$host" -j"$jobs" >/dev/null

# emcmake would add a node option that newer node refuses.
emcmake cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DZAROX_WERROR=ON \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" \
    -DZAROX_WEB_DEPS="$deps" -DZAROX_VGA_ATLAS_TOOL="$host/zarox-vga-atlas" \
    -DZAROX_TRANSLIT_TOOL="$host/zarox-web-translit" -DZAROX_POSTER_TOOL="$host/zarox-web-poster" \
    >/dev/null
cmake --build "$out" -j"$jobs"
echo "The page is in $out/site"
