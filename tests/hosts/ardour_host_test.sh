#!/bin/sh
# Runs ardour_host_check.lua and ardour_rendering_check.lua in Ardour's Lua session host
# (ardour7-lua) on its dummy audio backend: no audio hardware, no user settings. Ardour sees the
# build's bundles alone: LV2_PATH names the LV2 folder, and a VST3 is listed only once Ardour's
# own scanner has indexed it into the private cache (the host reads that cache and scans nothing
# itself, so a copy installed in a system folder stays unlisted).
# Usage: ardour_host_test.sh WORK_DIR LV2_BUNDLE LV2_URI VST3_BUNDLE
set -eu
work=$1 lv2_bundle=$2 lv2_uri=$3 vst3_bundle=$4
here=$(cd "$(dirname "$0")" && pwd)
ardour_lua=ardour7-lua
ardour_libs=/usr/lib/ardour7
vst3_scanner=$ardour_libs/ardour-vst3-scanner
# Generous: a run takes a few seconds; a hung engine must not hold CI.
seconds=120

fail() { echo "FAIL: $*"; exit 1; }
command -v "$ardour_lua" > /dev/null || fail "$ardour_lua not found: install Ardour (tools/install-deps.sh)"
[ -x "$vst3_scanner" ] || fail "$vst3_scanner not found: install Ardour (tools/install-deps.sh)"
[ -d "$lv2_bundle" ] || fail "no LV2 bundle at $lv2_bundle"
[ -d "$vst3_bundle" ] || fail "no VST3 bundle at $vst3_bundle"

rm -rf "$work"
mkdir -p "$work/home/.config/ardour7/scripts" "$work/home/.cache" "$work/vst3"
cp "$here/ardour-scripts/output_probe.lua" "$work/home/.config/ardour7/scripts/"
ln -s "$vst3_bundle" "$work/vst3/"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export LV2_PATH="$(dirname "$lv2_bundle")" VST3_PATH="$work/vst3"
vst3=$work/vst3/$(basename "$vst3_bundle")

LD_LIBRARY_PATH=$ardour_libs "$vst3_scanner" -q "$vst3" || fail "Ardour's VST3 scanner refused $vst3"
# Standard input closed: on an error the interpreter must end, never wait at its prompt.
in_ardour() {
    script=$1; shift
    timeout "$seconds" "$ardour_lua" "$here/$script" "$@" < /dev/null \
        || fail "$script failed or did not end within $seconds s (exit $?)"
}
in_ardour ardour_host_check.lua "$work/session" "$lv2_uri" "$vst3"
in_ardour ardour_rendering_check.lua "$work/rendering-session" "$lv2_uri"
