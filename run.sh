#!/usr/bin/env bash
# Sets up, builds and runs the project on Debian 12.
#
#   ./run.sh tour    the offline host running the example studio's tour
#   ./run.sh test    every test
#   ./run.sh setup   only install what the build needs
#   ./run.sh format  check that the sources follow .clang-format
#   ./run.sh asan    every test under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./run.sh fuzz [SECONDS]  every fuzz target for SECONDS each (default 60)
#   ./run.sh bench [ARGS]    the benchmarks, median of five repetitions
#
# Installs what is missing with apt-get (as root, or through sudo).
set -euo pipefail
cd "$(dirname "$0")"

# Debian packages the Linux build and its tests need.
linux_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libtinyxml2-dev)
# ... and what the fuzz targets and the benchmarks add to them.
fuzz_packages=(clang-14 libclang-rt-14-dev)
bench_packages=(libbenchmark-dev)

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

build_linux() {
  local preset=${1:-default}
  install_packages "${linux_packages[@]}"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

case "${1:-}" in
  setup)
    install_packages "${linux_packages[@]}"
    ;;
  tour)
    build_linux default
    exec build/default/host/ulvo-host run --library build/default/panel/libkavrin.so \
      --studio examples/studio examples/studio/tour.scenario
    ;;
  test)
    preset=${ULVO_PRESET:-default}
    build_linux "$preset"
    ctest --preset "$preset" -j2
    ;;
  asan)
    ULVO_PRESET=asan "$0" test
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
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
