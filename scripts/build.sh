#!/usr/bin/env bash
# Configures and builds everything into ${BUILD_DIR:-build}: the library, the tests, the tools,
# the installer and the examples, without sanitizers. Every option is given, because CMake keeps
# a folder's options: a folder configured before for less (the library alone, the loopback
# service without the tests) or for a sanitizer build still gets all of it, plainly.
# ZID_BUILD_JOBS caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DZID_BUILD_TESTS=ON -DZID_BUILD_TOOLS=ON -DZID_BUILD_INSTALLER=ON -DZID_BUILD_EXAMPLES=ON \
  -DZID_PACKAGE_TESTS=ON -DZID_SANITIZE=OFF -DZID_TSAN=OFF -DZID_BUILD_FUZZ=OFF >/dev/null
cmake --build "$build" -j"${ZID_BUILD_JOBS:-$(nproc)}"
