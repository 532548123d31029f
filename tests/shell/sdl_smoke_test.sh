#!/usr/bin/env bash
# The instrument in a real SDL window on a virtual X server: after the wake-up
# and the calibration, a screenshot of the window shows sky blue above and
# dark red below the horizon.
set -euo pipefail
. "$(dirname "$0")/../support/wait_until.sh"
program=$1
# Under ThreadSanitizer, leave the graphics driver's own races out.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")/../.." && pwd)/scripts/tsan.supp"
work=$(mktemp -d /tmp/talvorn-smoke-XXXXXX)
xvfb_pid=""
talvorn_pid=""
finish() {
    [ -n "$talvorn_pid" ] && kill "$talvorn_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

# The server picks a free display number and tells it on descriptor 3, so
# that parallel runs cannot take the same one.
Xvfb -displayfd 3 -screen 0 640x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
told() { grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; }
wait_until 20 told || { cat "$work/xvfb.log"; echo "Xvfb named no display"; exit 1; }
display=":$(head -n 1 "$work/display")"
server_up() { DISPLAY=$display xdpyinfo >/dev/null 2>&1; }
wait_until 20 server_up || { cat "$work/xvfb.log"; echo "Xvfb did not start on $display"; exit 1; }

mkdir -p "$work/run"
env -u WAYLAND_DISPLAY -u XDG_STATE_HOME DISPLAY="$display" HOME="$work" XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy \
    "$program" --simulate --rate 400 --scale 1 >"$work/talvorn.out" 2>&1 &
talvorn_pid=$!

# Wake-up burst (5 s) and 800 frames of calibration at 400 Hz, then frames.
count() {  # colour -> number of such pixels in the window's upper or lower part
    convert "$work/shot.png" -crop "$2" +repage txt:- | grep -c -i "$1" || true
}
start=$(date +%s)
horizon_shown() {
    kill -0 "$talvorn_pid" 2>/dev/null || { cat "$work/talvorn.out"; echo "talvorn ended early"; exit 1; }
    # The window is hidden until its first screen; a screenshot of a hidden
    # window never returns (import would wait for a click), and none may hang
    # the test.
    DISPLAY=$display xwininfo -name TALVORN 2>/dev/null | grep -q IsViewable || return 1
    DISPLAY=$display timeout 10 import -window TALVORN "$work/shot.png" 2>/dev/null || return 1
    # The client area starts 26 pixels down; the horizon of level flight is at 150 in it.
    sky=$(count '#0000FF' 240x100+0+56)
    ground=$(count '#800000' 240x90+0+186)
    [ "$sky" -gt 18000 ] && [ "$ground" -gt 16000 ]
}
sky=0
ground=0
if wait_until --every 0.5 100 horizon_shown; then
    echo "after $(($(date +%s) - start)) s: sky $sky and ground $ground pixels"
    exit 0
fi
echo "no horizon on the screen: sky $sky, ground $ground pixels of 24000 and 21600"
cat "$work/talvorn.out"
exit 1
