#!/bin/sh
# Installs the build into a temporary prefix, checks that everything lands where Linux hosts,
# desktops and man look for it and that the installed renderer runs, then uninstalls it and
# checks that nothing is left.
# Usage: install_layout_test.sh BUILD_DIR SOURCE_DIR VERSION
set -eu
build=$1
source=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A component of its own, so the manifest of the user's real `make install` is left alone.
manifest="$build/install_manifest_Unspecified.txt"
cmake --install "$build" --prefix "$prefix" --component Unspecified > /dev/null

for path in \
  bin/vorlan \
  bin/vorlan-render \
  bin/vorlan-sofa-reader \
  lib/vst3/Vorlan.vst3/Contents/x86_64-linux/Vorlan.so \
  lib/vst3/Vorlan.vst3/Contents/x86_64-linux/vorlan-sofa-reader \
  lib/lv2/Vorlan.lv2/libVorlan.so \
  lib/lv2/Vorlan.lv2/vorlan-sofa-reader \
  lib/lv2/Vorlan.lv2/manifest.ttl \
  share/applications/vorlan.desktop \
  share/man/man1/vorlan-render.1
do
  [ -f "$prefix/$path" ] || fail "$path is not installed"
done
for program in bin/vorlan bin/vorlan-render bin/vorlan-sofa-reader; do
  [ -x "$prefix/$program" ] || fail "$program is not executable"
done

unexpected=$(cd "$prefix" && find . -type f | sed 's#^\./##' \
  | grep -v -e '^bin/vorlan$' -e '^bin/vorlan-render$' -e '^bin/vorlan-sofa-reader$' \
            -e '^lib/vst3/Vorlan\.vst3/' -e '^lib/lv2/Vorlan\.lv2/' \
            -e '^share/applications/vorlan\.desktop$' -e '^share/man/man1/vorlan-render\.1$' || true)
[ -z "$unexpected" ] || fail "files outside the layout: $unexpected"

"$prefix/bin/vorlan-render" --version | grep -qx "vorlan-render $version" || fail "the installed renderer does not run"
# The installed renderer finds the SOFA reader program beside itself.
rendered=$(mktemp -d)
"$prefix/bin/vorlan-render" --demo --quiet --sofa "$source/tests/data/MIT_KEMAR_normal_pinna.sofa" -o "$rendered/demo.wav" \
  > /dev/null || fail "the installed renderer cannot read a SOFA file"
rm -rf "$rendered"
grep -qx 'Exec=vorlan' "$prefix/share/applications/vorlan.desktop" || fail "the desktop entry does not start bin/vorlan"
if command -v man > /dev/null; then
  man -l "$prefix/share/man/man1/vorlan-render.1" 2>/dev/null | grep -q "EXIT STATUS" || fail "the man page does not render"
fi
grep -q "lv2:binary <libVorlan.so>" "$prefix/lib/lv2/Vorlan.lv2/manifest.ttl" || fail "the LV2 manifest does not name its binary"

sh "$source/tools/uninstall.sh" "$manifest" > /dev/null
left=$(cd "$prefix" && find . -path './*' \( -type f -o -name 'Vorlan.*' \) | head -5)
[ -z "$left" ] || fail "left after uninstalling: $left"

[ "$failed" -eq 0 ] && echo "installed layout as expected"
exit "$failed"
