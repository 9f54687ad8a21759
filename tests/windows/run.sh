#!/usr/bin/env bash
# Builds kavrin.dll for 32-bit Windows with everything that checks it, and runs
# the checks under Wine: the DLL's export and import tables, the C conformance
# host, the profile table against the system's own reader, the cross-built
# unit tests, the scenario tests and validate run by ulvo-host.exe, a
# session recorded through ulvo-tap.dll, replayed under Wine and on Linux, and
# the example scripts built as DLLs against this build installed as an SDK.
#
#   tests/windows/run.sh
#
# Needs g++-mingw-w64-i686, wine, wine32, googletest and xz-utils (`./run.sh setup`
# installs them as root), and fetches Debian's tinyxml2 source once. Wine keeps
# its own prefix under build/windows/wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

export WINEPREFIX="$PWD/build/windows/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to install into the prefix

# tinyxml2, which the offline host reads panel files with, from Debian's source
# package: Debian builds it for Linux only, so the cross build compiles it
# itself. apt keeps this source list and its index under build/windows/apt,
# leaving the system's own alone; the archive's signature is checked against
# the system's keyring as usual.
fetch_tinyxml2() {
  local folder=build/windows/tinyxml2 apt=build/windows/apt
  [ -f "$folder/tinyxml2.cpp" ] && return 0
  echo "fetching Debian's tinyxml2 source into $folder"
  rm -rf "$apt/download"  # a tarball of an earlier fetch must not be taken for this one
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
  echo "deb-src http://deb.debian.org/debian bookworm main" >"$apt/sources.list"
  local options=(-qq -o "Dir::Etc::SourceList=$PWD/$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$PWD/$apt/lists" -o "Dir::Cache=$PWD/$apt/cache")
  # As root apt would hand the download to its own user, who cannot write here.
  [ "$(id -u)" -eq 0 ] && options+=(-o APT::Sandbox::User=root)
  apt-get "${options[@]}" update
  (cd "$apt/download" && apt-get "${options[@]}" source --download-only tinyxml2)
  local tarball
  tarball=$(ls "$apt"/download/tinyxml2_*.orig.tar.* | head -n 1)
  rm -rf "$folder.new" && mkdir -p "$folder.new"
  tar -xf "$tarball" -C "$folder.new" --strip-components=1
  [ -f "$folder.new/tinyxml2.cpp" ] || { echo "no tinyxml2.cpp in $tarball" >&2; return 1; }
  rm -rf "$folder" && mv "$folder.new" "$folder"
}
fetch_tinyxml2

cmake --preset windows >/dev/null
cmake --build --preset windows

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi

ctest --preset windows -j2

# The session the conformance host recorded under Wine through ulvo-tap.dll
# replays on Linux too, against libkavrin.so, when the Linux build is there
# (./run.sh test builds it first).
linux="build/${ULVO_PRESET:-default}"
recording=build/windows/tests/tap/wine_session/conformance.scenario
if [ -x "$linux/host/ulvo-host" ] && [ -f "$linux/panel/libkavrin.so" ] && [ -f "$recording" ]; then
  "$linux/host/ulvo-host" replay --quiet "$recording" --library "$linux/panel/libkavrin.so"
else
  echo "the Wine recording is not replayed on Linux: no Linux build in $linux"
fi
