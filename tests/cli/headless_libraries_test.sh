#!/bin/sh
# Checks that a program starts on a machine without a display: neither the libraries it names
# (readelf's NEEDED entries) nor those they pull in (ldd) may belong to the display stack (X11
# and its extensions, xcb, Wayland, OpenGL, GTK, WebKit, Cairo, Pango, fontconfig) or to the
# audio devices (ALSA), and it must run with no display set.
# FreeType, libpng and libjpeg stay: JUCE's plug-in processing module builds on its graphics
# module, which uses them to draw fonts and read pictures without any display.
# Usage: headless_libraries_test.sh PROGRAM
set -eu
program=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

display='^lib(X[-A-Za-z0-9]*|xcb[-a-z0-9]*|xkbcommon[-a-z0-9]*|wayland-[a-z]+|GL|GLX|GLU|GLdispatch|GLESv[0-9]|EGL|OpenGL|gtk-[0-9.]+|gdk-[0-9.]+|gdk_pixbuf-[0-9.]+|webkit2gtk-[0-9.]+|javascriptcoregtk-[0-9.]+|cairo|pango[a-z0-9]*-[0-9.]+|fontconfig|asound)\.so'

needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf lists no NEEDED entries for $program"
loaded=$(ldd "$program" | awk '{ print $1 }')

direct=$(echo "$needed" | grep -E "$display" || true)
[ -z "$direct" ] || fail "$program names $(echo $direct)"
pulled=$(echo "$loaded" | grep -E "$display" || true)
[ -z "$pulled" ] || fail "$program loads $(echo $pulled)"

env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version > /dev/null || fail "$program does not run without a display"

echo "NEEDED: $(echo $needed)"
[ "$failed" -eq 0 ] && echo "no display or audio device library among the $(echo "$loaded" | wc -l) libraries loaded"
exit "$failed"
