#!/usr/bin/env bash
# Builds everything and runs every test suite: the C++ suites (ctest), the front end's unit
# tests (vitest), its lint rules (eslint) and the browser tests against `brimlock serve`
# (vitest + Debian's chromium); then it makes the Debian package (scripts/package.sh) and checks it
# with Debian's tools (scripts/check-package.sh); last, the portable build's core suite (clang and
# libc++, see --portable). The output ends with the runners' summaries.
#
#   scripts/test.sh              everything, in build/
#   scripts/test.sh --sanitize   the C++ suites only, built with AddressSanitizer and
#                                UndefinedBehaviorSanitizer in build-sanitize/ (without the
#                                native window, whose toolkit is not built for them); any
#                                report fails the run
#   scripts/test.sh --portable   the core library and its suite built with clang and libc++
#                                (-DBRIMLOCK_PORTABLE=ON: the code paths other systems take) in
#                                build-portable/; the full run ends with it
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [ "${1:-}" = "--sanitize" ]; then
  flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  # CMake takes CXXFLAGS and LDFLAGS from the environment when it first configures a folder.
  BRIMLOCK_BUILD_DIR="$root/build-sanitize" BRIMLOCK_CMAKE_ARGS="-DBRIMLOCK_WINDOW=OFF" \
    CXXFLAGS="$flags" LDFLAGS="$flags" scripts/build.sh
  cd "$root/build-sanitize"
  export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  exec ctest --output-on-failure -j"$(nproc)"
fi

if [ "${1:-}" = "--portable" ]; then
  # The toolchain closest to the one macOS builds with. Debian's compiled C++ libraries are
  # libstdc++'s, so this build is the core library and its suite (header-only fmt and toml++,
  # GoogleTest from source); the executable needs cpp-httplib, which Debian ships only compiled.
  BRIMLOCK_BUILD_DIR="$root/build-portable" CC=clang-16 CXX=clang++-16 \
    CXXFLAGS="-stdlib=libc++" LDFLAGS="-stdlib=libc++" \
    BRIMLOCK_CMAKE_ARGS="-DBRIMLOCK_PORTABLE=ON -DBRIMLOCK_APP=OFF -DBRIMLOCK_WINDOW=OFF" scripts/build.sh
  cd "$root/build-portable"
  exec ctest --output-on-failure -j"$(nproc)"
fi

scripts/build.sh

build_dir="${BRIMLOCK_BUILD_DIR:-$root/build}"
status=0
(cd "$build_dir" && ctest --output-on-failure -j"$(nproc)") || status=1

if [ -f ui/package.json ]; then
  (cd ui && npm run --silent test) || status=1
  (cd ui && npm run --silent lint) || status=1
  if grep -q '"e2e"' ui/package.json; then
    (cd ui && BRIMLOCK_BIN="$build_dir/bin/brimlock" npm run --silent e2e) || status=1
  fi
fi

# The Debian package, built in its own folder, then lintian, the desktop entry, the AppStream
# metadata, the manual page and a run of the unpacked executable.
{ scripts/package.sh && scripts/check-package.sh; } || status=1

# The portable code paths, with clang and libc++.
scripts/test.sh --portable || status=1
exit $status
