# Sourced by the test scripts.
# wait_until [--every S] SECONDS COMMAND [ARGS...]: runs COMMAND every S
# seconds (default 0.1) until it succeeds (status 0) or SECONDS have passed
# (status 1). Give it a deadline far beyond what an idle machine needs: only
# a real fault should reach it on a machine busy with parallel builds.
wait_until() {
    local every=0.1
    if [ "$1" = "--every" ]; then
        every=$2
        shift 2
    fi
    local limit=$1
    shift
    local end=$(($(date +%s%N) + limit * 1000000000))
    until "$@"; do
        if [ "$(date +%s%N)" -ge "$end" ]; then
            return 1
        fi
        sleep "$every"
    done
}
