#!/usr/bin/env bash
# Drives the real Standalone window on an X display (Xvfb, no window manager needed): clicks
# and drags the editor's controls, checks each state from screenshot pixels, then quits the
# app the way a user does and checks the plug-in state it saved.
#
# Usage: standalone_window_test.sh STANDALONE_BINARY SCREENSHOT_DIR
set -eu

app=${1:?usage: standalone_window_test.sh STANDALONE_BINARY SCREENSHOT_DIR}
shots=${2:?usage: standalone_window_test.sh STANDALONE_BINARY SCREENSHOT_DIR}

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
# A failed check is reported and the run goes on, so one run shows every state.
failures=()
failCheck() { echo "FAIL: $1: $2" >&2; failures+=("$1"); }

[ -n "${DISPLAY:-}" ] || fail "no X display: run under xvfb-run"
[ -x "$app" ] || fail "no Standalone binary at $app"
for tool in xdotool import convert compare; do
    command -v "$tool" >/dev/null || fail "$tool is missing"
done

mkdir -p "$shots"
rm -f "$shots"/*.png
# JUCE's Standalone keeps its settings, the saved plug-in state among them, in
# $HOME/.config/Vorlan.settings: a fresh HOME starts from defaults and leaves the user's alone.
home=$(mktemp -d)
settings=$home/.config/Vorlan.settings
appPid=""

cleanup() {
    if [ -n "$appPid" ] && kill -0 "$appPid" 2>/dev/null; then
        kill "$appPid" 2>/dev/null || true
        wait "$appPid" 2>/dev/null || true
    fi
    rm -rf "$home"
}
trap cleanup EXIT

# Lets the editor's 50 ms refresh tick and the repaint that follows it happen.
settle() { sleep "${1:-0.8}"; }

#------------------------------------------------------------------------------
# Start the app and find its window.
HOME=$home "$app" >"$shots/app.log" 2>&1 &
appPid=$!

window=""
for _ in $(seq 60); do
    kill -0 "$appPid" 2>/dev/null || fail "the Standalone exited before showing its window (see $shots/app.log)"
    window=$(xdotool search --onlyvisible --pid "$appPid" --name '^Vorlan$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || fail "no visible window named Vorlan within 30 s"
ok "window $window is shown"

# The first tick switches from the goniometer to the head view.
settle 1.5

# The Standalone puts its title bar (and, with no audio input, a notification strip) above
# the editor. The 3D view is the one child X window of its size (its OpenGL surface), at
# (143, 43) in the editor: it gives the editor's origin on screen. Without it (no OpenGL, or
# no xwininfo), the editor is taken as centred across the window and flush with its bottom
# border, which is where the Standalone puts it.
glChild=""
if command -v xwininfo >/dev/null; then
    glChild=$(xwininfo -tree -id "$window" | awk '$0 ~ / 250x250\+/ { print $NF; exit }')
fi
if [ -n "$glChild" ]; then
    IFS=+ read -r _ glX glY <<<"$glChild"
    originX=$((glX - 143))
    originY=$((glY - 43))
else
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(((WIDTH - 520) / 2))
    originX=$((X + border))
    originY=$((Y + HEIGHT - border - 400))
fi
ok "editor origin on screen at ($originX, $originY)"

#------------------------------------------------------------------------------
# Helpers in editor coordinates.
click() { xdotool mousemove "$((originX + $1))" "$((originY + $2))" click 1; }
doubleClick() { xdotool mousemove "$((originX + $1))" "$((originY + $2))" click --repeat 2 --delay 120 1; }
# A vertical drag by dy pixels, in small steps as a hand would move.
dragVertically() {
    local x=$1 y=$2 dy=$3 step i
    step=$((dy > 0 ? 5 : -5))
    xdotool mousemove "$((originX + x))" "$((originY + y))" mousedown 1
    for ((i = step; i * step <= dy * step; i += step)); do
        xdotool mousemove "$((originX + x))" "$((originY + y + i))"
        sleep 0.02
    done
    xdotool mouseup 1
}
# Parks the pointer where it hovers nothing that changes on hover.
parkPointer() { xdotool mousemove "$((originX + 140))" "$((originY + 310))"; }

shoot() {
    parkPointer
    settle
    import -window root -crop "520x400+$originX+$originY" +repage "$shots/$1.png"
}
# Mean brightness 0..1 of a region of a screenshot.
brightness() {
    convert "$shots/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace Gray -format '%[fx:mean]' info:
}
# Share 0..1 of a region's pixels that are the welcome card's crimson.
crimsonShare() {
    convert "$shots/$1.png" -crop "$4x$5+$2+$3" +repage \
        -fx 'r > 0.45 && g < 0.3 && b < 0.45 && r - g > 0.3' -format '%[fx:mean]' info:
}
# Pixels of a region that differ between two screenshots beyond rendering noise.
differingPixels() {
    local region="[$5x$6+$3+$4]" count
    # compare prints the count on stderr and exits 1 when the pictures differ.
    count=$(compare -metric AE -fuzz 8% "$shots/$1.png$region" "$shots/$2.png$region" null: 2>&1 || true)
    [[ $count =~ ^[0-9.e+]+$ ]] || fail "compare $1 with $2: $count"
    awk -v n="$count" 'BEGIN { printf "%d\n", n }'
}
# Fails unless a compares b as op (lt, gt).
expect() {
    local name=$1 a=$2 op=$3 b=$4
    if ! [[ $a =~ ^[0-9.e+-]+$ ]]; then
        failCheck "$name" "no measurement"
    elif awk -v a="$a" -v b="$b" -v op="$op" 'BEGIN { exit !((op == "lt" && a < b) || (op == "gt" && a > b)) }'; then
        ok "$name ($a $op $b)"
    else
        failCheck "$name" "got $a, expected $op $b"
    fi
}

# Regions, in editor coordinates: x y w h.
displayCentre=(218 118 100 100) # middle of the round display area
outputPanel=(499 130 11 150)    # the output meters' right edge, beside the panel's controls: no view, no panel text over it
yawLabel=(174 362 44 16)
yawKnob=(160 325 70 70)
welcomeCard=(170 40 200 180)    # the card's crimson upper part

#------------------------------------------------------------------------------
shoot 01-initial
headBrightness=$(brightness 01-initial "${displayCentre[@]}")
expect "initial: the head view fills the display with its light disc" "$headBrightness" gt 0.5

click 491 14
shoot 02-options-open
expect "options open: the panel darkens the window" \
    "$(brightness 02-options-open "${outputPanel[@]}")" lt "$(awk -v b="$(brightness 01-initial "${outputPanel[@]}")" 'BEGIN { print b * 0.5 }')"

click 491 14
shoot 03-options-closed
expect "options closed: the window is as before" "$(differingPixels 01-initial 03-options-closed 0 0 520 400)" lt 200

dragVertically 195 360 -60
shoot 04-yaw-dragged
expect "yaw dragged: the yaw label changes" "$(differingPixels 01-initial 04-yaw-dragged "${yawLabel[@]}")" gt 20
expect "yaw dragged: the yaw knob turns" "$(differingPixels 01-initial 04-yaw-dragged "${yawKnob[@]}")" gt 50
expect "yaw dragged: the head turns" "$(differingPixels 01-initial 04-yaw-dragged "${displayCentre[@]}")" gt 200

doubleClick 195 360
shoot 05-yaw-reset
expect "yaw double-clicked: the yaw label is back" "$(differingPixels 01-initial 05-yaw-reset "${yawLabel[@]}")" lt 5
expect "yaw double-clicked: the yaw knob is back at 0" "$(differingPixels 01-initial 05-yaw-reset "${yawKnob[@]}")" lt 5
expect "yaw double-clicked: the head faces front again" "$(differingPixels 01-initial 05-yaw-reset "${displayCentre[@]}")" lt 50

#------------------------------------------------------------------------------
# A head tracker over OSC: the port typed into the options panel, then real UDP packets.
oscPort=$((20000 + RANDOM % 20000))
click 491 14
click 460 139  # the panel sits 30 px below the editor's top
# No window manager gives the window the keyboard: the test does, as a click would.
xdotool windowfocus --sync "$window"
xdotool type --delay 30 "$oscPort"
xdotool key Return
shoot 05a-osc-port-entered
oscStatus=(300 151 194 18)
expect "OSC port entered: the panel says the head tracker listens" \
    "$(differingPixels 02-options-open 05a-osc-port-entered "${oscStatus[@]}")" gt 30
click 491 14

# "/ypr" with the floats 90, 0, 0, big-endian, as head-tracker apps send it.
sendYpr() { printf "/ypr\0\0\0\0,fff\0\0\0\0$1\0\0\0\0\0\0\0\0" >"/dev/udp/127.0.0.1/$oscPort"; }
sendYpr '\x42\xb4\0\0'
shoot 05b-osc-yaw-90
expect "OSC /ypr 90: the yaw label changes" "$(differingPixels 01-initial 05b-osc-yaw-90 "${yawLabel[@]}")" gt 20
expect "OSC /ypr 90: the head turns" "$(differingPixels 01-initial 05b-osc-yaw-90 "${displayCentre[@]}")" gt 200
sendYpr '\0\0\0\0'
shoot 05c-osc-yaw-0
expect "OSC /ypr 0: the yaw label is back" "$(differingPixels 01-initial 05c-osc-yaw-0 "${yawLabel[@]}")" lt 5

click 427 55
shoot 06-goniometer
expect "goniometer: the display turns dark" "$(brightness 06-goniometer "${displayCentre[@]}")" lt 0.3

click 427 55
shoot 07-head-again
expect "head view again: the window is as at the start" "$(differingPixels 01-initial 07-head-again 0 0 520 400)" lt 200

click 90 14
shoot 08-welcome-open
expect "welcome open: the crimson card is shown" "$(crimsonShare 08-welcome-open "${welcomeCard[@]}")" gt 0.8

click 60 200
shoot 09-welcome-closed
expect "welcome closed: the card is gone" "$(crimsonShare 09-welcome-closed "${welcomeCard[@]}")" lt 0.01
expect "welcome closed: the window is as at the start" "$(differingPixels 01-initial 09-welcome-closed 0 0 520 400)" lt 200

# End in the goniometer view, so the saved state shows that the choice is kept.
click 427 55
shoot 10-goniometer-last
expect "goniometer chosen last: the display is dark" "$(brightness 10-goniometer-last "${displayCentre[@]}")" lt 0.3

#------------------------------------------------------------------------------
# Quit as a user does: alt+F4 is the shortcut of the window's close button, which saves the
# plug-in state before quitting (a plain kill would not save it).
xdotool mousemove "$((originX + 260))" "$((originY + 200))"
xdotool windowfocus "$window"
settle 0.3
xdotool key alt+F4
for _ in $(seq 40); do
    kill -0 "$appPid" 2>/dev/null || break
    sleep 0.5
done
kill -0 "$appPid" 2>/dev/null && fail "quit: the app is still running 20 s after alt+F4"
if wait "$appPid"; then
    ok "the app quit"
else
    failCheck "quit" "the app exited with status $?"
fi
appPid=""

[ -f "$settings" ] || fail "saved state: no settings file after quitting"
encoded=$(sed -n 's/.*name="filterState" val="\([^"]*\)".*/\1/p' "$settings")
[ -n "$encoded" ] || fail "saved state: no filterState in the settings file"

# JUCE's MemoryBlock text: "<byte count>.<6-bit digits>", the digits packed from the lowest bit
# up, in the alphabet below (not RFC 4648 base64).
decodeMemoryBlock() {
    local alphabet='.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+'
    local size=${1%%.*} digits=${1#*.} acc=0 bits=0 count=0 i c before
    for ((i = 0; i < ${#digits}; i++)); do
        c=${digits:i:1}
        before=${alphabet%%"$c"*}
        acc=$((acc | (${#before} << bits)))
        bits=$((bits + 6))
        while ((bits >= 8 && count < size)); do
            printf '%02x\n' $((acc & 255))
            acc=$((acc >> 8))
            bits=$((bits - 8))
            count=$((count + 1))
        done
    done
}
# The block is a 4-byte magic, a 4-byte length, then the XML text and a terminating zero.
stateXml=$(decodeMemoryBlock "$encoded" | tail -n +9 | while read -r byte; do
    [ "$byte" = 00 ] || printf '%b' "\\x$byte"
done)
echo "saved state: $stateXml"
stateValue() { echo "$stateXml" | sed -n "s:.*<$1>\([^<]*\)</$1>.*:\1:p"; }

# Yaw went back to 0° by the double-click and the last OSC packet; the head tracker's port is
# kept; the goniometer was chosen last; the knobs the test
# never touched keep their defaults.
for expected in RotZ=0.5 idxGUI=1 Width=1 Gain=0.9 RotY=0.5 RotX=0.5 OscPort=$oscPort; do
    element=${expected%%=*}
    value=$(stateValue "$element")
    if [ "$value" = "${expected#*=}" ]; then
        ok "saved state: $expected"
    else
        failCheck "saved state: $element" "got '$value', expected ${expected#*=}"
    fi
done
if [ ${#failures[@]} -gt 0 ]; then
    printf 'FAILED: %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "PASS"
