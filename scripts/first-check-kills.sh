#!/usr/bin/env bash
# Kills the engine at random moments (kill -9, fixed seed) while 50 new
# subscriptions of 100 items each have their first checks, 100 times, and
# checks that the next start downloads nothing the user declined. The test
# suite runs a few of these trials; this runs the full hundred.
# Usage: scripts/first-check-kills.sh [build folder] [trials]
set -euo pipefail
build="${1:-build-dev}"
trials="${2:-100}"
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")/.." && pwd)/tests/lsan.supp:print_suppressions=0"
LUMEN_FIRST_CHECK_KILLS="$trials" "$build/tests/engine_tests" \
    --gtest_filter='SubscriptionChoiceTest.KillsDuringTheFirstChecksNeverDownloadWhatWasDeclined'
