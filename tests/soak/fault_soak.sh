#!/usr/bin/env bash
# fault_soak.sh TALVORN TALVORN_SIM SCREEN_KIND WORK_DIR [SECONDS]
#
# The headless instrument against the simulated module on a pseudo-terminal,
# with faults on a schedule: noise bursts, dropped bytes, the cable pulled and
# put back, the module battery failing and recovering. Checks that
#   - every cable pull is reported once as "COMM ERROR" and every flat battery
#     once as "LOW BATTERY ERROR", with their texts, and nothing else is;
#   - after every report the calibrating notice comes up, calibration takes
#     its time and the instrument is drawn again;
#   - the picture keeps changing while the link runs (the ticks keep coming)
#     and the program ends by itself when the run is over;
#   - resident memory, open file descriptors and threads stay flat;
#   - nothing is left running or holding the single-instance lock.
# The fault times count on the simulator's flight clock, which starts with the
# first wake-up byte, a moment after the instrument starts.
set -u
. "$(dirname "$0")/../support/wait_until.sh"
talvorn=$1
sim=$2
screen_kind=$3
work=$4
seconds=${5:-155}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
now() { date +%s.%N; }
# Arithmetic comparison through awk: cmp A OP B, each side any expression.
cmp() { awk "BEGIN { exit !(($1) $2 ($3)) }"; }

# KIND WHEN LENGTH; only cable and battery faults are reported.
schedule=(
    "noise 15 0"
    "cable 25 3"
    "drop 45 3"
    "battery 55 10"
    "noise 85 0"
    "cable 95 2"
    "battery 112 10"
    "cable 132 3"
)

rm -rf "$work"
mkdir -p "$work/png" "$work/run"
chmod 700 "$work/run"

fault_args=()
for entry in "${schedule[@]}"; do
    read -r kind when length <<<"$entry"
    if [ "$length" = 0 ]; then
        fault_args+=(--fault "$kind@$when")
    else
        fault_args+=(--fault "$kind@$when+$length")
    fi
done

"$sim" --pty --scenario pattern --seed 7 --duration $((seconds + 60)) "${fault_args[@]}" \
    >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
cleanup() {
    kill "$sim_pid" 2>/dev/null
    [ -n "${talvorn_pid:-}" ] && kill -KILL "$talvorn_pid" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

offered() { [ -n "$(head -n 1 "$work/sim.out" 2>/dev/null)" ]; }
wait_until 20 offered
pty=$(head -n 1 "$work/sim.out" 2>/dev/null)
if [ -z "$pty" ] || [ ! -c "$pty" ]; then
    echo "FAIL: the simulator offered no pseudo-terminal"
    cat "$work/sim.err"
    exit 1
fi
echo "module on $pty; instrument for ${seconds}s"

start=$(now)
XDG_RUNTIME_DIR=$work/run "$talvorn" --headless --seconds "$seconds" --port "$pty" --png-dir "$work/png" \
    --record "$work/flights" \
    >"$work/stdout.txt" 2>"$work/stderr.txt" </dev/null &
talvorn_pid=$!

# Sample four times a second: new stdout lines get the time they were seen;
# once a second the process's resident memory, descriptors and threads.
: >"$work/messages.txt"
: >"$work/samples.txt"
seen=0
tick=0
deadline=$(awk -v s="$start" -v d="$seconds" 'BEGIN { printf "%.3f", s + d + 30 }')
while kill -0 "$talvorn_pid" 2>/dev/null; do
    t=$(now)
    lines=$(wc -l <"$work/stdout.txt")
    if [ "$lines" -gt "$seen" ]; then
        tail -n +$((seen + 1)) "$work/stdout.txt" | head -n $((lines - seen)) | while IFS= read -r line; do
            printf '%s %s\n' "$(awk -v t="$t" -v s="$start" 'BEGIN { printf "%.2f", t - s }')" "$line"
        done >>"$work/messages.txt"
        seen=$lines
    fi
    if [ $((tick % 4)) -eq 0 ] && [ -r "/proc/$talvorn_pid/status" ]; then
        rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$talvorn_pid/status" 2>/dev/null)
        threads=$(awk '/^Threads:/ { print $2 }' "/proc/$talvorn_pid/status" 2>/dev/null)
        fds=$(ls "/proc/$talvorn_pid/fd" 2>/dev/null | wc -l)
        [ -n "$rss" ] && printf '%s %s %s %s\n' "$(awk -v t="$t" -v s="$start" 'BEGIN { printf "%.2f", t - s }')" \
            "$rss" "$fds" "$threads" >>"$work/samples.txt"
    fi
    if cmp "$t" ">" "$deadline"; then
        fail "the instrument did not end by itself $((seconds + 30))s after it started"
        kill -KILL "$talvorn_pid"
        break
    fi
    tick=$((tick + 1))
    sleep 0.25
done
wait "$talvorn_pid"
status=$?
end=$(awk -v t="$(now)" -v s="$start" 'BEGIN { printf "%.2f", t - s }')
talvorn_pid=""
[ "$status" -eq 0 ] || fail "the instrument exited with status $status"
lines=$(wc -l <"$work/stdout.txt")
if [ "$lines" -gt "$seen" ]; then
    tail -n +$((seen + 1)) "$work/stdout.txt" | sed "s/^/$end /" >>"$work/messages.txt"
fi
echo "instrument ended after ${end}s"

# Reports: each expected one inside its window, nothing else.
comm_text="MESSAGE COMM ERROR: CHECK MODULE & COMM CABLE"
battery_text="MESSAGE LOW BATTERY ERROR: REPLACE BATTERY"
while IFS= read -r line; do
    text=${line#* }
    if [ "$text" != "$comm_text" ] && [ "$text" != "$battery_text" ]; then
        fail "unexpected output: $text"
    fi
done <"$work/messages.txt"
sed 's/^/  /' "$work/messages.txt"

report_times=()
for entry in "${schedule[@]}"; do
    read -r kind when length <<<"$entry"
    case $kind in
        cable) text=$comm_text; from=$when; to=$((when + 6)) ;;
        battery) text=$battery_text; from=$((when + 2)); to=$((when + length + 6)) ;;
        *) continue ;;
    esac
    found=$(awk -v f="$from" -v t="$to" -v text="$text" \
        '{ time = $1; sub(/^[^ ]* /, "") } $0 == text && time >= f && time <= t { print time }' \
        "$work/messages.txt")
    count=$(printf '%s' "$found" | grep -c . || true)
    if [ "$count" -ne 1 ]; then
        fail "$kind@$when: $count reports between ${from}s and ${to}s, expected one"
    else
        report_times+=("$found")
    fi
done
total=$(wc -l <"$work/messages.txt")
expected=$(printf '%s\n' "${schedule[@]}" | grep -cE '^(cable|battery) ')
[ "$total" -eq "$expected" ] || fail "$total reports in all, expected $expected"

# Screens: every saved screen with its time and what it shows.
find "$work/png" -name 'screen-*.png' -printf '%T@ %p\n' | sort -n >"$work/screens.raw"
screen_count=$(wc -l <"$work/screens.raw")
if [ "$screen_count" -eq 0 ]; then
    fail "no screen was saved"
else
    cut -d' ' -f2 "$work/screens.raw" | xargs "$screen_kind" >"$work/kinds.txt" ||
        fail "screens could not be read"
    paste -d' ' <(awk -v s="$start" '{ printf "%.2f\n", $1 - s }' "$work/screens.raw") \
        <(cut -d' ' -f1 "$work/kinds.txt") >"$work/screens.txt"
fi
echo "$screen_count screens saved"

first_drawn=$(awk '$2 == "instrument" { print $1; exit }' "$work/screens.txt")
if [ -z "$first_drawn" ]; then
    fail "the instrument was never drawn"
    first_drawn=$seconds
elif cmp "$first_drawn" ">" 25; then
    fail "first frame drawn only after ${first_drawn}s"
fi

# After every report: the notice within the link's wake-up (5 s of bytes),
# then a calibration that takes time, then the instrument again.
for at in "${report_times[@]}"; do
    notice=$(awk -v m="$at" '$1 >= m - 0.5 && $2 == "notice" { print $1; exit }' "$work/screens.txt")
    if [ -z "$notice" ] || cmp "$notice" ">" "$at + 10"; then
        fail "no calibrating notice after the report at ${at}s"
        continue
    fi
    drawn=$(awk -v n="$notice" '$1 > n && $2 == "instrument" { print $1; exit }' "$work/screens.txt")
    if [ -z "$drawn" ]; then
        fail "the instrument was not drawn again after the report at ${at}s"
    elif cmp "$drawn" "<" "$notice + 2"; then
        fail "drawing resumed ${drawn}s, too soon after the notice at ${notice}s to have calibrated"
    elif cmp "$drawn" ">" "$at + 30"; then
        fail "drawing resumed only at ${drawn}s after the report at ${at}s"
    else
        echo "  report at ${at}s: notice at ${notice}s, drawing again at ${drawn}s"
    fi
done

# While the link runs the picture changes with every frame (the activity
# tick alone changes every frame or two); a pause longer than 1.5 s must
# belong to a report and the recalibration after it.
awk -v first="$first_drawn" -v reports="${report_times[*]}" '
    BEGIN { n = split(reports, r, " ") }
    $1 >= first {
        if (have && $1 - last > 1.5) {
            explained = 0
            for (i = 1; i <= n; i++) {
                if (last >= r[i] - 2.5 && $1 <= r[i] + 30) explained = 1
            }
            if (!explained) printf "no new picture from %.2fs to %.2fs\n", last, $1
        }
        last = $1; have = 1
    }' "$work/screens.txt" >"$work/pauses.txt"
while IFS= read -r pause; do
    fail "$pause"
done <"$work/pauses.txt"
last_screen=$(tail -n 1 "$work/screens.txt" | cut -d' ' -f1)
if [ -n "$last_screen" ] && cmp "$last_screen" "<" "$seconds - 2"; then
    fail "the last picture is from ${last_screen}s, the run lasted ${seconds}s"
fi

# Resources, from 10 s after the first frame on: the last third against the
# first third. Restarts come and go in both, and a screen being written holds
# a descriptor for a moment, so memory is compared by its maximum and the
# descriptors by the count seen most often.
awk -v from="$first_drawn" -v to="$seconds" -v out="$work/resources.txt" '
    function usual(counts,    v, best, most) {
        most = -1
        for (v in counts) if (counts[v] > most || (counts[v] == most && v + 0 < best + 0)) { best = v; most = counts[v] }
        return best
    }
    $1 >= from + 10 && $1 <= to - 1 { rss[n] = $2; fds[n] = $3; thr[n] = $4; n++ }
    END {
        if (n < 30) { print "too few samples: " n > out; exit }
        third = int(n / 3)
        for (i = 0; i < n; i++) {
            if (i < third) { if (rss[i] > r1) r1 = rss[i]; first[fds[i]]++ }
            if (i >= n - third) { if (rss[i] > r3) r3 = rss[i]; last[fds[i]]++ }
            if (thr[i] > tmax) tmax = thr[i]
        }
        printf "rss %d %d fds %d %d threads %d\n", r1, r3, usual(first), usual(last), tmax > out
    }' "$work/samples.txt"
read -r word r1 r3 word2 f1 f3 word3 tmax <"$work/resources.txt"
if [ "$word" != rss ]; then
    fail "resources: $(cat "$work/resources.txt")"
else
    echo "resident memory ${r1} kB -> ${r3} kB, descriptors ${f1} -> ${f3}, threads at most ${tmax}"
    [ $((r3 - r1)) -le 2048 ] || fail "resident memory grew from ${r1} kB to ${r3} kB"
    [ "$f3" -le "$f1" ] || fail "open descriptors grew from ${f1} to ${f3}"
    [ "$tmax" -le 3 ] || fail "${tmax} threads at once (user interface, reader and the recording's writer expected)"
fi

# Nothing left: no process of the instrument, no raise socket, the lock free.
if [ -e "$work/run/talvorn.sock" ]; then
    fail "the single-instance socket was left behind"
fi
if [ -e "$work/run/talvorn.lock" ] && ! flock -n "$work/run/talvorn.lock" true; then
    fail "the single-instance lock is still held"
fi

if [ "$failures" -eq 0 ]; then
    echo "fault soak: all checks passed"
    exit 0
fi
echo "fault soak: $failures checks failed (files in $work)"
exit 1
