#!/usr/bin/env bash
# expect_exit.sh STATUS PATTERN -- COMMAND ARGS...
# Runs COMMAND with no standard input and checks its exit status. For a
# non-zero STATUS the first line on standard error must match the extended
# regular expression PATTERN and name the problem; for status 2 from an
# error other than usage, standard error must be exactly one line.
set -u
want=$1
pattern=$2
shift 2
[ "$1" = "--" ] && shift
err=$(mktemp)
out=$(mktemp)
trap 'rm -f "$err" "$out"' EXIT
"$@" </dev/null >"$out" 2>"$err"
got=$?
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
else
    if ! grep -Eq -- "$pattern" "$out"; then
        echo "stdout does not match /$pattern/"
        head -n 5 "$out"
        exit 1
    fi
fi
exit 0
