#!/usr/bin/env bash
# ctest_run (scripts/ctest-run.sh) against folders it must refuse, and one it must run: the
# project configured without its tests, an empty folder, a filter that matches no test, and a
# small project of one passing test.
set -u
root=${1:?usage: ctest_run_selftest.sh PROJECT_SOURCE_DIR}
source "$root/scripts/ctest-run.sh"
work=$(mktemp -d /tmp/zid-ctest-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0

# expect_refusal WHAT FOLDER [ARGS...]: ctest_run fails and says there is no test to run.
expect_refusal() {
  local what=$1
  shift
  if ctest_run "$@" >"$work/out" 2>&1; then
    echo "FAIL: $what: ctest_run passed"; cat "$work/out"; failures=$((failures + 1))
  elif ! grep -q "no test to run in" "$work/out"; then
    echo "FAIL: $what: no word of the missing tests"; cat "$work/out"; failures=$((failures + 1))
  else
    echo "ok: $what refused"
  fi
}

# The README's loopback-service recipe configures a folder without the tests.
cmake -S "$root" -B "$work/no-tests" -DZID_BUILD_TESTS=OFF -DZID_BUILD_TOOLS=OFF \
  -DZID_BUILD_INSTALLER=OFF -DZID_BUILD_EXAMPLES=OFF >"$work/configure.log" 2>&1 ||
  { echo "FAIL: the project does not configure without its tests"; cat "$work/configure.log"; exit 1; }
expect_refusal "a folder configured without the tests" "$work/no-tests"
mkdir -p "$work/empty"
expect_refusal "an empty folder" "$work/empty"

# A project of one passing test: run, and a filter that matches nothing refused.
mkdir -p "$work/one/src"
cat >"$work/one/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(one NONE)
enable_testing()
add_test(NAME passes COMMAND true)
CMAKE
cmake -S "$work/one/src" -B "$work/one/build" >"$work/configure.log" 2>&1 ||
  { echo "FAIL: the one-test project does not configure"; cat "$work/configure.log"; exit 1; }
if ctest_run "$work/one/build" >"$work/out" 2>&1 && grep -q "1 tests passed\|100% tests passed" "$work/out"; then
  echo "ok: a folder with a test runs it"
else
  echo "FAIL: the one test did not run and pass"; cat "$work/out"; failures=$((failures + 1))
fi
expect_refusal "a filter that matches no test" "$work/one/build" -R no-such-test

[ "$failures" -eq 0 ]
