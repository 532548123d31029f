#!/usr/bin/env bash
# The packaged unit's exposure as systemd rates it offline (0 fully confined
# to 10 unconfined): an instrument that only reads its sensors and shows them
# must stay at 2.5 or lower.
set -euo pipefail
unit=$1
most=2.5
report=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1) || true
level=$(printf '%s\n' "$report" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9][0-9]*\.[0-9]\).*/\1/p')
if [ -z "$level" ]; then
    printf '%s\n' "$report"
    echo "no overall exposure level in the report"
    exit 1
fi
if awk -v level="$level" -v most="$most" 'BEGIN { exit !(level > most) }'; then
    printf '%s\n' "$report" | grep '✗' || true
    echo "exposure $level, more than $most"
    exit 1
fi
echo "exposure $level (at most $most)"
