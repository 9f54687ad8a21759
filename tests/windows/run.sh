#!/usr/bin/env bash
# Builds kavrin.dll for 32-bit Windows with everything that checks it, and runs
# the checks under Wine: the DLL's export and import tables, the C conformance
# host, the profile table against the system's own reader, the cross-built
# unit tests, the scenario tests and validate run by ulvo-host.exe, a
# session recorded through ulvo-tap.dll, replayed under Wine and on Linux, and
# the example scripts built as DLLs against this build installed as an SDK.
#
#   tests/windows/run.sh [CTEST-OPTION...]
#
# Needs g++-mingw-w64-i686, wine, wine32, googletest and xz-utils (`./run.sh setup`
# installs them as root), and fetches Debian's tinyxml2 source once. Wine keeps
# its own prefix under build/windows/wine. The options are ctest's.
set -euo pipefail
cd "$(dirname "$0")/../.."

export WINEPREFIX="$PWD/build/windows/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no .NET or browser engine to install into the prefix

# tinyxml2's source, fetched once (from Debian's source package).
./run.sh tinyxml2

cmake --preset windows >/dev/null
cmake --build --preset windows

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver --wait
fi

ctest --preset windows -j2 "$@"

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
