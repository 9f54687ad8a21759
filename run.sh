#!/usr/bin/env bash
# Sets up, builds and runs the project on Debian 12.
#
#   ./run.sh tour    the offline host running the example studio's tour
#   ./run.sh serve [OPTIONS]  the example studio's panels in a browser (ulvo-host serve --help)
#   ./run.sh test    every test (with the Windows suite and the browser tests when they can be installed)
#   ./run.sh setup   only install what the build needs
#   ./run.sh sdk PREFIX  the ulvo SDK for Linux and, when its packages are there, for Windows into PREFIX
#   ./run.sh tinyxml2    only fetch Debian's tinyxml2 source, which the Windows build compiles
#   ./run.sh format  check that the sources follow .clang-format
#   ./run.sh asan    every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./run.sh fuzz [SECONDS]  every fuzz target for SECONDS each (default 60)
#   ./run.sh fuzz-campaign EXECUTIONS WORKERS TARGET...  long runs to a number of executions
#   ./run.sh bench [ARGS]    the benchmarks, median of five repetitions
#   ./run.sh bench host [MESSAGES]  ulvo-host's validate and run timed as they run: messages/s, peak memory
#   ./run.sh memcheck        the scenario suite and the panel tests under valgrind's memcheck
#   ./run.sh windows kavrin.dll for 32-bit Windows, its checks and unit tests under Wine
#
# Installs what is missing with apt-get (as root, or through sudo).
set -euo pipefail
invoked_from=$PWD
cd "$(dirname "$0")"

# Debian packages the Linux build and its tests need.
linux_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libtinyxml2-dev libedit-dev
  nlohmann-json3-dev libcli11-dev python3 patch libboost-dev)
# ... and what the fuzz targets and the benchmarks add to them.
fuzz_packages=(clang-14 libclang-rt-14-dev)
bench_packages=(libbenchmark-dev time)
memcheck_packages=(valgrind)
# ... and what the browser tests of ulvo-host serve need: the package of each
# program missing (node may come from elsewhere); playwright-core comes from
# the npm registry (npm ci).
browser_packages=(chromium nodejs npm)
declare -A browser_package_of=([chromium]=chromium [node]=nodejs [npm]=npm)
# ... and what the Windows build and its runs under Wine need (wine32 is i386;
# xz-utils unpacks the tinyxml2 source that `./run.sh tinyxml2` fetches).
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 googletest xz-utils)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

apt_updated=no
install_packages() {
  local missing
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "installing:" $missing
  if [ "$apt_updated" = no ]; then
    as_root apt-get update -qq
    apt_updated=yes
  fi
  # shellcheck disable=SC2086
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# Installs the Windows build's packages when that is possible: as root, or
# through sudo without a password. Fails when they are still missing.
setup_windows() {
  [ -z "$(missing_packages "${windows_packages[@]}")" ] && return 0
  if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then return 1; fi
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
    apt_updated=no
  fi
  install_packages "${windows_packages[@]}"
}

# tinyxml2, which the offline host reads panel files with, from Debian's source
# package: Debian builds it for Linux only, so the Windows build compiles it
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

# Suites left out, each "name: why", for the verdict at the end.
skipped_suites=()

# Whether the Windows build can run. ULVO_WINDOWS: "auto" (the default) sets
# it up when its packages are there or can be installed, "require" fails when
# they cannot, "skip" leaves it out. Fails when it is left out.
windows_ready() {
  case "${ULVO_WINDOWS:-auto}" in
    skip)
      skipped_suites+=("the Windows suite: ULVO_WINDOWS=skip")
      return 1
      ;;
    require)
      setup_windows || { echo "cannot install the Windows build: ${windows_packages[*]}" >&2; exit 1; }
      ;;
    *)
      if ! setup_windows; then
        echo "Windows suite skipped: it needs ${windows_packages[*]} (root installs them)"
        skipped_suites+=("the Windows suite: it needs ${windows_packages[*]}, which root installs")
        return 1
      fi
      ;;
  esac
}

# Installs Chromium, node and playwright-core when that is possible. Fails
# when they are still missing, with the reason in browser_missing.
browser_missing=""
setup_browser() {
  local wanted=() program
  for program in chromium node npm; do
    command -v "$program" >/dev/null || wanted+=("${browser_package_of[$program]}")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    browser_missing="they need ${wanted[*]}, which root installs"
    if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then return 1; fi
    install_packages "${wanted[@]}" || return 1
  fi
  browser_missing="playwright-core could not be installed from the npm registry (npm ci)"
  [ -f tests/browser/node_modules/playwright-core/package.json ] ||
    (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error) || return 1
  browser_missing=""
}

# The browser tests. ULVO_BROWSER: "auto" (the default) runs them when what
# they need is there or can be installed, "require" fails when it cannot,
# "skip" leaves them out. Sets the configure option that says so.
cmake_options=()
browser_tests() {
  case "${ULVO_BROWSER:-auto}" in
    skip)
      cmake_options+=(-DULVO_BROWSER_TESTS=OFF)
      skipped_suites+=("the browser tests: ULVO_BROWSER=skip")
      ;;
    require)
      setup_browser || { echo "cannot set up the browser tests: ${browser_packages[*]}, playwright-core" >&2; return 1; }
      cmake_options+=(-DULVO_BROWSER_TESTS=ON)
      ;;
    *)
      if ! setup_browser; then
        echo "browser tests skipped: $browser_missing"
        skipped_suites+=("the browser tests: $browser_missing")
      fi
      cmake_options+=(-DULVO_BROWSER_TESTS=AUTO)
      ;;
  esac
}

# build_linux PRESET [TARGET...]: configures and builds; everything unless targets are named.
build_linux() {
  local preset=${1:-default}
  shift || true
  install_packages "${linux_packages[@]}"
  cmake --preset "$preset" "${cmake_options[@]}" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@" | grep -v '^\[' || true
  else
    cmake --build --preset "$preset"
  fi
}

# The verdict over every suite run: one line "N passed, M failed", and
# ", K skipped (...)" naming each test and suite left out and why. Each
# argument is SUITE:STATUS:JUNIT, the suite's exit status and ctest's JUnit
# file; a suite that failed outside its tests (its build, a check after them)
# counts once more as failed. skipped_suites adds the suites never started.
verdict() {
  python3 - "$@" -- "${skipped_suites[@]}" <<'EOF'
import os, sys
import xml.etree.ElementTree as tree
arguments = sys.argv[1:]
cut = arguments.index("--")
passed, failed, skipped = 0, [], list(arguments[cut + 1:])
for run in arguments[:cut]:
    suite, status, junit = run.split(":", 2)
    failed_here = 0
    if os.path.exists(junit):
        for case in tree.parse(junit).getroot().iter("testcase"):
            name, state = case.get("name"), case.get("status")
            if state == "run":
                passed += 1
            elif state == "fail":
                failed_here += 1
                failed.append(name)
            else:
                # Why, in the test's own words: GoogleTest's message under its
                # "Skipped" line, or else the last line that is not its framing.
                said = [line.strip() for line in (case.findtext("system-out") or "").splitlines()
                        if line.strip() and not line.startswith("[")]
                after = [said[i + 1] for i in range(len(said) - 1) if said[i].endswith(": Skipped")]
                skip = case.find("skipped")
                why = (after or said or [skip.get("message") if skip is not None else state])[-1]
                skipped.append(name + ": " + why)
    if status != "0" and failed_here == 0:
        failed.append(suite + " (outside its tests)")
for name in failed:
    print("failed: " + name)
line = "%d passed, %d failed" % (passed, len(failed))
if skipped:
    line += ", %d skipped (%s)" % (len(skipped), "; ".join(skipped))
print(line)
sys.exit(1 if failed else 0)
EOF
}

# Runs every scenario test the build registers (whatever its folder) and the
# panel unit tests under memcheck; any memory error or lost block fails.
memcheck_suite() {
  local build=$1
  ctest --test-dir "$build" --show-only=json-v1 -R '^scenarios?\.' | python3 -c '
import json, subprocess, sys
build = sys.argv[1]
valgrind = ["valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full",
            "--show-leak-kinds=definite,indirect", "--errors-for-leak-kinds=definite,indirect",
            "--suppressions=tests/memcheck.supp"]
runs = [(test["name"], test["command"]) for test in json.load(sys.stdin)["tests"]]
runs.append(("kavrin_tests", [build + "/tests/kavrin_tests", "--gtest_brief=1"]))
failed = [name for name, command in runs
          if subprocess.run(valgrind + command, stdout=subprocess.DEVNULL).returncode != 0]
for name in failed:
    print("memcheck: " + name + " failed")
print("memcheck: %d passed, %d failed" % (len(runs) - len(failed), len(failed)))
sys.exit(1 if failed else 0)
' "$build"
}

# build_quietly PRESET: builds, showing only what the compiler says (and a failure).
build_quietly() {
  cmake --build --preset "$1" | { grep -v -e '^\[' -e '^ninja: no work to do' || true; }
}

# The SDK into PREFIX: the Linux build and, when the Windows build can run
# (ULVO_WINDOWS as for the tests), the Windows build beside it. Both build
# without their tests, optimised as the script ships.
install_sdk() {
  local prefix=$1
  install_packages "${linux_packages[@]}"
  echo "building the Linux SDK in build/sdk"
  cmake --preset sdk --no-warn-unused-cli >/dev/null
  build_quietly sdk
  cmake --install build/sdk --prefix "$prefix" >/dev/null
  echo "installed the Linux SDK into $prefix"
  if ! windows_ready >/dev/null; then
    echo "the Windows SDK left out: ${skipped_suites[-1]#the Windows suite: }"
    return 0
  fi
  fetch_tinyxml2
  echo "building the Windows SDK in build/sdk-windows"
  cmake --preset sdk-windows --no-warn-unused-cli >/dev/null
  build_quietly sdk-windows
  cmake --install build/sdk-windows --prefix "$prefix" >/dev/null
  echo "installed the Windows SDK into $prefix"
}

case "${1:-}" in
  setup)
    install_packages "${linux_packages[@]}"
    setup_windows || echo "Windows build not set up: it needs ${windows_packages[*]} (root installs them)"
    setup_browser || echo "browser tests not set up: they need ${browser_packages[*]} (root installs them)"
    ;;
  tour)
    build_linux default ulvo-host kavrin
    exec build/default/host/ulvo-host run --library build/default/panel/libkavrin.so \
      --studio examples/studio --panels panels examples/studio/tour.scenario
    ;;
  serve)
    build_linux default ulvo-host kavrin
    shift
    exec build/default/host/ulvo-host serve --studio examples/studio --panels panels "$@" \
      build/default/panel/libkavrin.so
    ;;
  test)
    preset=${ULVO_PRESET:-default}
    results=$PWD/build/$preset/results
    rm -rf "$results" && mkdir -p "$results"
    browser_tests
    # Set up before the Linux tests, some of which build for Windows too.
    windows=no
    windows_ready && windows=yes
    build_linux "$preset"
    status=0
    ctest --preset "$preset" -j2 --output-junit "$results/linux.xml" || status=$?
    runs=("the Linux tests:$status:$results/linux.xml")
    if [ "$windows" = yes ]; then
      status=0
      tests/windows/run.sh --output-junit "$results/windows.xml" || status=$?
      runs+=("the Windows suite:$status:$results/windows.xml")
    fi
    verdict "${runs[@]}"
    ;;
  asan)
    ULVO_PRESET=asan ULVO_WINDOWS=skip "$0" test
    ;;
  windows)
    ULVO_WINDOWS=require windows_ready
    tests/windows/run.sh
    ;;
  tinyxml2)
    fetch_tinyxml2
    ;;
  sdk)
    [ $# -eq 2 ] || { echo "usage: ./run.sh sdk PREFIX" >&2; exit 2; }
    install_sdk "$(cd "$invoked_from" && realpath -m "$2")"
    ;;
  fuzz)
    install_packages "${linux_packages[@]}" "${fuzz_packages[@]}"
    cmake --preset fuzz -DULVO_FUZZ_SECONDS="${2:-60}" >/dev/null
    cmake --build --preset fuzz
    ctest --preset fuzz
    ;;
  fuzz-campaign)
    install_packages "${linux_packages[@]}" "${fuzz_packages[@]}"
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz
    shift
    fuzz/campaign.sh "$@"
    ;;
  memcheck)
    preset=${ULVO_PRESET:-default}
    install_packages "${memcheck_packages[@]}"
    build_linux "$preset"
    memcheck_suite "build/$preset"
    ;;
  bench)
    install_packages "${linux_packages[@]}" "${bench_packages[@]}"
    cmake --preset bench >/dev/null
    shift
    if [ "${1:-}" = host ]; then
      shift
      cmake --build build/bench --target ulvo-host kavrin ulvo-tap
      exec bench/host_bench.sh build/bench "$@"
    fi
    cmake --build --preset bench
    exec build/bench/bench/ulvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
    ;;
  format)
    install_packages clang-format
    find platform framework panel tap host tests bench fuzz examples \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
      -print0 2>/dev/null | xargs -0 -r clang-format --dry-run --Werror
    ;;
  *)
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
