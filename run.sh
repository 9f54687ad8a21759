#!/usr/bin/env bash
# Sets up, builds and runs the project on Debian 12.
#
#   ./run.sh tour    the offline host running the example studio's tour
#   ./run.sh serve [OPTIONS]  the example studio's panels in a browser (ulvo-host serve --help)
#   ./run.sh test    every test (with the Windows suite and the browser tests when they can be installed)
#   ./run.sh setup   only install what the build needs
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
cd "$(dirname "$0")"

# Debian packages the Linux build and its tests need.
linux_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libtinyxml2-dev libedit-dev
  nlohmann-json3-dev libcli11-dev)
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
# xz-utils unpacks the tinyxml2 source tests/windows/run.sh fetches).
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

# The Windows suite. ULVO_WINDOWS: "auto" (the default) runs it when its
# packages are there or can be installed, "require" fails when they cannot,
# "skip" leaves it out.
windows_suite() {
  case "${ULVO_WINDOWS:-auto}" in
    skip) return 0 ;;
    require)
      setup_windows || { echo "cannot install the Windows build: ${windows_packages[*]}" >&2; return 1; }
      ;;
    *)
      setup_windows || { echo "Windows suite skipped: it needs ${windows_packages[*]} (root installs them)"; return 0; }
      ;;
  esac
  tests/windows/run.sh
}

# Installs Chromium, node and playwright-core when that is possible. Fails
# when they are still missing.
setup_browser() {
  local wanted=() program
  for program in chromium node npm; do
    command -v "$program" >/dev/null || wanted+=("${browser_package_of[$program]}")
  done
  if [ ${#wanted[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then return 1; fi
    install_packages "${wanted[@]}" || return 1
  fi
  [ -f tests/browser/node_modules/playwright-core/package.json ] ||
    (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
}

# The browser tests. ULVO_BROWSER: "auto" (the default) runs them when what
# they need is there or can be installed, "require" fails when it cannot,
# "skip" leaves them out. Sets the configure option that says so.
cmake_options=()
browser_tests() {
  case "${ULVO_BROWSER:-auto}" in
    skip) cmake_options+=(-DULVO_BROWSER_TESTS=OFF) ;;
    require)
      setup_browser || { echo "cannot set up the browser tests: ${browser_packages[*]}, playwright-core" >&2; return 1; }
      cmake_options+=(-DULVO_BROWSER_TESTS=ON)
      ;;
    *)
      setup_browser || echo "browser tests skipped: they need ${browser_packages[*]} (root installs them)"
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
    browser_tests
    build_linux "$preset"
    ctest --preset "$preset" -j2
    windows_suite
    ;;
  asan)
    ULVO_PRESET=asan ULVO_WINDOWS=skip "$0" test
    ;;
  windows)
    ULVO_WINDOWS=require windows_suite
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
      cmake --build build/bench --target ulvo-host kavrin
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
    sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
