# shellcheck shell=bash
# Sourced by the test scripts. ctest_run [--display] BUILD ARGS... runs ctest in BUILD with ARGS
# and fails, saying why, when there is no test to run: ctest alone passes on nothing (a folder
# configured with -DZID_BUILD_TESTS=OFF, a filter that matches no test). With --display and no
# display, the run gets a virtual X server of its own (the window tests need one).
ctest_run() {
  local display=0
  if [ "$1" = --display ]; then display=1; shift; fi
  local build=$1
  shift
  local count
  count=$(ctest --test-dir "$build" -N "$@" 2>/dev/null | sed -n 's/^Total Tests: //p')
  if [ "${count:-0}" -eq 0 ]; then
    echo "no test to run in $build: it was configured without the tests" \
         "(-DZID_BUILD_TESTS=OFF), or the filter matches none" >&2
    return 1
  fi
  local run=(ctest --test-dir "$build" --no-tests=error "$@")
  if [ "$display" = 1 ] && [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    run=(xvfb-run -a -s "-screen 0 1280x800x24" "${run[@]}")
  fi
  "${run[@]}"
}
