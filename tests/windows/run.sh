#!/usr/bin/env bash
# Builds kavrin.dll for 32-bit Windows with everything that checks it, and runs
# the checks under Wine: the DLL's export and import tables, the C conformance
# host, the profile table against the system's own reader, and the cross-built
# unit tests.
#
#   tests/windows/run.sh
#
# Needs g++-mingw-w64-i686, wine, wine32 and googletest (`./run.sh setup`
# installs them as root). Wine keeps its own prefix under build/windows/wine.
set -euo pipefail
cd "$(dirname "$0")/../.."

export WINEPREFIX="$PWD/build/windows/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to install into the prefix

cmake --preset windows >/dev/null
cmake --build --preset windows

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi

ctest --preset windows -j2
