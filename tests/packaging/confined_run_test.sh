#!/usr/bin/env bash
# The instrument run as the packaged unit confines it, without a service
# manager: in a mount namespace of its own the whole file system is
# read-only except the state folder, /tmp is private and empty, the home
# folders are hidden; it runs as an unprivileged user with no capabilities
# and no new privileges, under the unit's system-call filter and address
# families. Against the simulated module on a pseudo-terminal it must still
# start, record the flight, serve the page and send EFB datagrams.
# (The device list is a control group's business and is not applied here.)
# Needs root for the namespace and the change of user; exits 77 (skipped)
# without.
set -euo pipefail
. "$(dirname "$0")/../support/wait_until.sh"

if [ "${1:-}" = --inside ]; then
    shift
    state=$1
    shift
    # The state folder stays writable: a mount of its own before the rest
    # turns read-only.
    mount --bind "$state" "$state"
    while read -r mountPoint; do
        case "$mountPoint" in
            /proc | /proc/* | /sys | /sys/* | /dev | /dev/* | "$state") continue ;;
        esac
        mount -o remount,bind,ro "$mountPoint" 2>/dev/null || true
    done < <(awk '{ print $5 }' /proc/self/mountinfo | sort -u)
    for private in /tmp /var/tmp; do
        [ -d "$private" ] && mount -t tmpfs -o mode=1777 tmpfs "$private"
    done
    for hidden in /home /root /run/user; do
        [ -d "$hidden" ] && mount -t tmpfs -o ro,mode=000 tmpfs "$hidden"
    done
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs --bounding-set=-all \
        --inh-caps=-all --ambient-caps=-all "$@"
fi

program=$1
simulator=$2
confine=$3
unit=$4
if [ "$(id -u)" -ne 0 ] || ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: needs root and mount namespaces"
    exit 77
fi
# The unit hides /tmp, /var/tmp and the home folders: a build tree there
# cannot be run confined (an installed program lives in /usr/bin).
for path in "$PWD" "$program" "$simulator" "$confine"; do
    case "$(realpath -m "$path")" in
        /tmp | /tmp/* | /var/tmp | /var/tmp/* | /home | /home/* | /root | /root/* | /run/user | /run/user/*)
            echo "skipped: $path lies where the confinement hides it; build outside /tmp, /var/tmp and home folders"
            exit 77
            ;;
    esac
done
work=$(mktemp -d "$PWD/confined-XXXXXX")
sim_pid=""
udp_pid=""
run_pid=""
finish() {
    for pid in "$run_pid" "$sim_pid" "$udp_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# The unit's filter: its allowed groups and calls, less the denied ones.
# shellcheck disable=SC2046,SC2086  # lists of names, split on purpose
expand() {  # group or call names -> every call, one a line
    local name
    for name in "$@"; do
        case "$name" in
            @*) expand $(systemd-analyze syscall-filter --no-pager "$name" | sed -n 's/^    \([^#][^ ]*\)$/\1/p') ;;
            *) echo "$name" ;;
        esac
    done
}
filters=$(sed -n 's/^SystemCallFilter=//p' "$unit")
allow=$(printf '%s\n' "$filters" | grep -v '^~' | tr '\n' ' ')
deny=$(printf '%s\n' "$filters" | sed -n 's/^~//p' | tr '\n' ' ')
[ -n "$allow" ] || { echo "the unit has no system-call filter"; exit 1; }
# shellcheck disable=SC2086
expand $allow | sort -u >"$work/allowed"
# shellcheck disable=SC2086
expand $deny | sort -u >"$work/denied"
comm -23 "$work/allowed" "$work/denied" >"$work/syscalls"
families=$(sed -n 's/^RestrictAddressFamilies=//p' "$unit" | tr ' ' ',')
[ -n "$families" ] || { echo "the unit restricts no address families"; exit 1; }
grep -qx 'NoNewPrivileges=yes' "$unit" && grep -qx 'CapabilityBoundingSet=' "$unit" &&
    grep -qx 'ProtectSystem=strict' "$unit" && grep -qx 'PrivateTmp=yes' "$unit" &&
    grep -qx 'ProtectHome=yes' "$unit" || { echo "the unit no longer confines as this run does"; exit 1; }
echo "filter: $(wc -l <"$work/syscalls") calls; families $families"

state=$work/state
mkdir -p "$state"
chown nobody:nogroup "$state"
chmod 755 "$work"
confined() {  # COMMAND...: run confined as the unit does
    unshare -m --propagation private "$0" --inside "$state" \
        env -i PATH=/usr/bin:/bin HOME="$state" XDG_STATE_HOME="$state" \
        "$confine" "$work/syscalls" "$families" "$@"
}

# The confinement holds: nothing outside the state folder can be written,
# and the process has no privileges and a filter.
confined /bin/sh -c "touch '$state/written' && ! touch '$work/outside' 2>/dev/null &&
    ! touch /usr/outside 2>/dev/null && [ -z \"\$(ls -A /tmp)\" ] && ! ls /root >/dev/null 2>&1 &&
    grep -q '^NoNewPrivs:[[:space:]]*1' /proc/self/status && grep -q '^Seccomp:[[:space:]]*2' /proc/self/status &&
    grep -q '^CapEff:[[:space:]]*0*\$' /proc/self/status && grep -q '^CapBnd:[[:space:]]*0*\$' /proc/self/status" ||
    { echo "the confinement does not hold"; exit 1; }
[ -e "$state/written" ] && [ ! -e "$work/outside" ] || { echo "the confinement wrote in the wrong place"; exit 1; }
# A call any user may make, which the filter leaves out, fails.
confined /usr/bin/nice -n 5 /bin/true 2>&1 | grep -q 'cannot set niceness' ||
    { echo "a call the unit denies went through"; exit 1; }

# The EFB app: counts GDL 90 frames (flag byte first) on a loopback port.
python3 -u - "$work/udp" <<'PY' >"$work/udp.out" 2>&1 &
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
s.settimeout(120)
frames = 0
while frames < 3:
    data, _ = s.recvfrom(2048)
    if data[:1] == b"\x7e":
        frames += 1
        open(sys.argv[1], "w").write(str(frames))
PY
udp_pid=$!
udp_told() { grep -q '^[0-9][0-9]*$' "$work/udp.out"; }
wait_until 30 udp_told || { cat "$work/udp.out"; echo "no EFB receiver"; exit 1; }
udp_port=$(head -n 1 "$work/udp.out")

"$simulator" --pty --rate 400 --scenario level >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
sim_told() { [ -s "$work/sim.out" ]; }
wait_until 30 sim_told || { cat "$work/sim.err"; echo "the simulator named no terminal"; exit 1; }
pty=$(head -n 1 "$work/sim.out")
# As the unit's dialout group would have it, for the unprivileged user.
chown nobody "$pty"

confined "$program" --headless --seconds 60 --port "$pty" --serve 127.0.0.1:0 --efb "127.0.0.1:$udp_port" \
    >"$work/talvorn.out" 2>"$work/talvorn.err" &
run_pid=$!
running() { kill -0 "$run_pid" 2>/dev/null || { cat "$work/talvorn.err"; echo "talvorn ended early"; exit 1; }; }
serving() { running && grep -q 'web view at http://' "$work/talvorn.err"; }
wait_until 60 serving || { cat "$work/talvorn.err"; echo "the web view did not start"; exit 1; }
page=$(sed -n 's|.*web view at \(http://[^ ]*\)$|\1|p' "$work/talvorn.err" | head -n 1)
page_served() { running && curl -fsS --max-time 10 "$page" -o "$work/page.html" 2>/dev/null; }
wait_until 60 page_served || { echo "no page from $page"; exit 1; }
grep -qi '<html' "$work/page.html" || { echo "the page is no HTML page"; exit 1; }
frames_sent() { running && [ "$(cat "$work/udp" 2>/dev/null || echo 0)" -ge 3 ]; }
wait_until 120 frames_sent || { cat "$work/talvorn.err"; echo "no EFB datagrams"; exit 1; }
recorded() { running && find "$state" -type f -size +0 -path '*flights*' | grep -q .; }
wait_until 60 recorded || { ls -lR "$state"; echo "no flight recorded in the state folder"; exit 1; }
# A drawn frame, once the module is calibrated.
frame_served() { running && curl -fsS --max-time 10 "${page}frame.png" -o "$work/frame.png" 2>/dev/null && [ -s "$work/frame.png" ]; }
wait_until 120 frame_served || { echo "no frame from ${page}frame.png"; exit 1; }

kill -TERM "$run_pid"
status=0
wait "$run_pid" || status=$?
run_pid=""
echo "confined: started, served $page, sent $(cat "$work/udp") EFB frames, recorded:"
find "$state" -type f -path '*flights*' -printf '  %P %s bytes\n'
if grep -v -e 'web view at' -e 'EFB' "$work/talvorn.err" | grep -q .; then
    echo "talvorn said (ended with status $status):"
    cat "$work/talvorn.err"
fi
