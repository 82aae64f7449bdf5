#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; fails when there is none to run.
# BUILD_DIR names the build folder (default build), ZID_BUILD_JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
source scripts/ctest-run.sh
ctest_run --display "${BUILD_DIR:-build}" --output-on-failure -j"${ZID_BUILD_JOBS:-$(nproc)}" --timeout 300
