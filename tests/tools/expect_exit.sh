#!/usr/bin/env bash
# expect_exit.sh STATUS PATTERN [--one-line] [--clean] -- COMMAND ARGS...
# Runs COMMAND with no standard input and checks its exit status. For a
# non-zero STATUS the first line on standard error must match the extended
# regular expression PATTERN and name the problem; for status 0 standard
# output must match it.
#   --one-line  standard error must be exactly that one line
#   --clean     the command runs in its own session, in a fresh working
#               folder, with XDG_RUNTIME_DIR and TMPDIR inside it: afterwards
#               nothing of it may still run (no process, so no pseudo-terminal
#               held open) and nothing may be left in those folders (no lock,
#               no socket, no half-written output). In PATTERN and COMMAND
#               ARGS, @WORK@ stands for the working folder.
# A run of the instrument records its flight in XDG_STATE_HOME: here the
# scratch folder, removed at the end.
set -u
. "$(dirname "$0")/../support/wait_until.sh"
want=$1
pattern=$2
shift 2
one_line=0
clean=0
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --one-line) one_line=1 ;;
        --clean) clean=1 ;;
        *) echo "expect_exit.sh: unknown option $1"; exit 1 ;;
    esac
    shift
done
[ "${1:-}" = "--" ] && shift

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
err=$scratch/stderr
out=$scratch/stdout
# A command that hangs instead of refusing its input fails with status 124.
limit="timeout --kill-after=5 30"

if [ "$clean" -eq 1 ]; then
    work=$scratch/work
    mkdir -p "$work/run" "$work/tmp"
    chmod 700 "$work/run"
    pattern=${pattern//@WORK@/$work}
    args=()
    for arg in "$@"; do
        args+=("${arg//@WORK@/$work}")
    done
    before=$(cd "$work" && find . | sort)
    (cd "$work" && XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp XDG_STATE_HOME=$scratch/state \
        exec setsid --wait $limit "${args[@]}") \
        </dev/null >"$out" 2>"$err" &
    runner=$!
    # Without job control a background job leads no process group, so setsid
    # needs no fork: the session it makes has the runner's pid as its id.
    sid=$runner
    wait "$runner"
    got=$?
else
    XDG_STATE_HOME=$scratch/state $limit "$@" </dev/null >"$out" 2>"$err"
    got=$?
fi

if [ "$got" -ne "$want" ]; then
    echo "exit status $got, expected $want: $*"
    cat "$err"
    exit 1
fi
if [ "$want" -ne 0 ]; then
    first=$(head -n 1 "$err")
    if ! printf '%s\n' "$first" | grep -Eq -- "$pattern"; then
        echo "first line of stderr does not match /$pattern/: $first"
        exit 1
    fi
    if [ "$one_line" -eq 1 ] && [ "$(wc -l <"$err")" -ne 1 ]; then
        echo "stderr is not exactly one line:"
        cat "$err"
        exit 1
    fi
else
    if ! grep -Eq -- "$pattern" "$out"; then
        echo "stdout does not match /$pattern/"
        head -n 5 "$out"
        exit 1
    fi
fi

if [ "$clean" -eq 1 ]; then
    # What the command left running may take a moment to end and be reaped.
    session_empty() { [ -z "$(ps -o pid= -s "$sid" 2>/dev/null)" ]; }
    wait_until 10 session_empty
    left=$(ps -o pid=,args= -s "$sid" 2>/dev/null)
    if [ -n "$left" ]; then
        echo "still running after exit:"
        echo "$left"
        pkill -KILL -s "$sid" 2>/dev/null
        exit 1
    fi
    after=$(cd "$work" && find . | sort)
    if [ "$after" != "$before" ]; then
        echo "left behind:"
        diff <(echo "$before") <(echo "$after") | sed -n 's/^> //p'
        exit 1
    fi
fi
exit 0
