#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${ZEVEZAZI_BUILD_DIR:-$root/build}"
jobs="${ZEVEZAZI_JOBS:-$(nproc)}"

"$root/scripts/install-deps.sh" test
# An unformatted file fails the run at once, before anything is built.
"$root/scripts/check-format.sh"
# A build folder this command configures has no debug information (a third less compiling and
# far less linking) and compiles the libraries in batches of files (a third less again); one
# configured before keeps what it has (scripts/build.sh).
export ZEVEZAZI_DEBUG_INFO="${ZEVEZAZI_DEBUG_INFO:-OFF}"
export ZEVEZAZI_UNITY_LIBRARIES="${ZEVEZAZI_UNITY_LIBRARIES:-ON}"
"$root/scripts/build.sh"

# The MIME parser meets whatever a server or a file sends: a bounded fuzzing run with the
# sanitizers comes first, so the test summary stays the last thing printed.
if [ "${ZEVEZAZI_SKIP_FUZZ:-}" != 1 ]; then
  "$root/scripts/run-fuzz.sh"
fi

# The keyring tests need a Secret Service: run the suite inside a private D-Bus session with a
# throw-away GNOME Keyring (never the user's own).
cd "$build"
# A fresh build has no record of how long each test takes, so ctest would start the slowest ones
# (character recognition, the journeys) last and leave the run waiting on them: start from the
# seconds a whole-suite run measured (Tests/CTestCostData.txt; ctest keeps its own afterwards).
if [ ! -f Testing/Temporary/CTestCostData.txt ]; then
  mkdir -p Testing/Temporary
  cp "$root/Tests/CTestCostData.txt" Testing/Temporary/CTestCostData.txt
fi
# Tesseract's OpenMP workers spin against each other when the tests run in parallel; one thread
# per recognition keeps each test at its usual cost.
export OMP_THREAD_LIMIT=1
# Most tests spend their time waiting on a peer (Dovecot, an SMTP or HTTP server, a Python helper, a
# browser), not computing: twice as many tests as processors run side by side, which on 2 cores
# halved the time of the peer-bound programs. ZEVEZAZI_TEST_JOBS sets another number.
test_jobs="${ZEVEZAZI_TEST_JOBS:-$((jobs * 2))}"
status=0
"$root/scripts/test-session.sh" ctest --output-on-failure --parallel "$test_jobs" "$@" || status=$?
# A log that keeps only its last lines (a CI summary) still shows why each failed test failed:
# its first assertion messages come again after ctest's summary.
if [ "$status" != 0 ] && [ -f Testing/Temporary/LastTest.log ]; then
  echo "First failures of the failed tests (all of them: Testing/Temporary/LastTest.log):"
  grep -E -A4 '^[^ ].*: Failure$|^\[  FAILED  \] [^ ]+ \(' Testing/Temporary/LastTest.log | cut -c1-300 | head -n 30 || true
fi
exit "$status"
