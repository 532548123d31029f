#!/bin/sh
# The command-line contract of talvorn-render: the --ops listing of a level
# frame, PNG output, and exit status 2 with one line on stderr for bad input.
# Usage: render_tool_test.sh TALVORN_RENDER GOLDEN_DIR WORK_DIR [EMULATOR]
set -u
render=$1
golden=$2
work=$3
# A cross-built program runs under its emulator.
run=${4:-}
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

$run "$render" --ops > "$work/level.ops" || fail "--ops exited $?"
cmp -s "$work/level.ops" "$golden/level.ops" || {
    fail "--ops listing differs from $golden/level.ops"
    diff "$golden/level.ops" "$work/level.ops" | head -20
}

$run "$render" --roll 0.5 --set gpsFixCountdown=200 --set waypointName=AB --frames 3 --ops > "$work/banked.ops" ||
    fail "--ops with settings exited $?"
grep -qx 'polygon 0,0 239,0 239,85 0,215 0,0' "$work/banked.ops" || fail "roll 0.5 upper region missing"
grep -qx 'text 90,1,150,30 center 0' "$work/banked.ops" || fail "heading readout missing"

rm -f "$work/level.png"
$run "$render" --png "$work/level.png" || fail "--png exited $?"
head -c 8 "$work/level.png" | od -An -c | grep -q 'P   N   G' || fail "--png wrote no PNG"

expect_usage_error() {
    $run "$render" "$@" > /dev/null 2> "$work/stderr.txt"
    status=$?
    [ "$status" -eq 2 ] || fail "'$*' exited $status, not 2"
    lines=$(wc -l < "$work/stderr.txt")
    [ "$lines" -eq 1 ] || fail "'$*' wrote $lines lines to stderr, not 1"
}

expect_usage_error --set noSuchField=1 --ops
expect_usage_error --set rmcSpeedKt=fast --ops
expect_usage_error --set rmcSpeedKt= --ops
expect_usage_error --set waypointCountdown=256 --ops
expect_usage_error --set moduleBattery=1.5 --ops
expect_usage_error --set waypointName=TOOLONG --ops
expect_usage_error --set crossTrackNm --ops
expect_usage_error --pitch up --ops
expect_usage_error --frames 0 --ops
expect_usage_error --roll
expect_usage_error --ops --png "$work/x.png"
expect_usage_error
expect_usage_error --bogus

[ "$failures" -eq 0 ] && echo "render tool contract: all checks passed"
[ "$failures" -eq 0 ]
