#!/usr/bin/env bash
# Sets up, builds and runs the project on Debian 12.
#
#   ./run.sh tour    the offline host running the example studio's tour
#   ./run.sh test    every test (with the Windows suite when it can be installed)
#   ./run.sh setup   only install what the build needs
#   ./run.sh format  check that the sources follow .clang-format
#   ./run.sh asan    every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./run.sh fuzz [SECONDS]  every fuzz target for SECONDS each (default 60)
#   ./run.sh bench [ARGS]    the benchmarks, median of five repetitions
#   ./run.sh windows kavrin.dll for 32-bit Windows, its checks and unit tests under Wine
#
# Installs what is missing with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the Linux build and its tests need.
linux_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libtinyxml2-dev libedit-dev
  libcpp-httplib-dev nlohmann-json3-dev)
# ... and what the fuzz targets and the benchmarks add to them.
fuzz_packages=(clang-14 libclang-rt-14-dev)
bench_packages=(libbenchmark-dev)
# ... and what the Windows build and its runs under Wine need (wine32 is i386).
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 googletest)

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

# build_linux PRESET [TARGET...]: configures and builds; everything unless targets are named.
build_linux() {
  local preset=${1:-default}
  shift || true
  install_packages "${linux_packages[@]}"
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@" | grep -v '^\[' || true
  else
    cmake --build --preset "$preset"
  fi
}

case "${1:-}" in
  setup)
    install_packages "${linux_packages[@]}"
    setup_windows || echo "Windows build not set up: it needs ${windows_packages[*]} (root installs them)"
    ;;
  tour)
    build_linux default ulvo-host kavrin
    exec build/default/host/ulvo-host run --library build/default/panel/libkavrin.so \
      --studio examples/studio examples/studio/tour.scenario
    ;;
  test)
    preset=${ULVO_PRESET:-default}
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
  bench)
    install_packages "${linux_packages[@]}" "${bench_packages[@]}"
    cmake --preset bench >/dev/null
    cmake --build --preset bench
    shift
    exec build/bench/bench/ulvo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
    ;;
  format)
    install_packages clang-format
    find platform framework panel host tests bench fuzz \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) \
      -print0 2>/dev/null | xargs -0 -r clang-format --dry-run --Werror
    ;;
  *)
    sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
