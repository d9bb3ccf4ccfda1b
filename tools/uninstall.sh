#!/bin/sh
# Removes what `cmake --install` put in place, as listed in its manifest (the build folder's
# install_manifest.txt), and the folders of the plug-in bundles once they are empty.
# Usage: uninstall.sh MANIFEST
set -eu
manifest="$1"
if [ ! -f "$manifest" ]; then
  echo "uninstall: nothing to remove: $manifest does not exist (nothing was installed from this build)" >&2
  exit 1
fi
while IFS= read -r file || [ -n "$file" ]; do
  rm -f "$file"
  echo "removed $file"
done < "$manifest"
# Bundles are folders; only their now empty folders are removed, nothing that was there before.
sed -n 's#^\(.*/Vorlan\.\(vst3\|lv2\)\)/.*#\1#p' "$manifest" | sort -u | while IFS= read -r bundle; do
  [ -d "$bundle" ] && find "$bundle" -depth -type d -empty -delete
done
rm -f "$manifest"
