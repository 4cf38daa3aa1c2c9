#!/usr/bin/env bash
# The menu entry and the AppStream metadata shipped in the Debian package pass their validators; the
# icon named by the entry exists in every standard size.
#   metadata_validates_test.sh <packaging/linux folder>
set -euo pipefail
folder="$1"

desktop-file-validate "$folder/edu.velmora.OrvalaSendrinViewer.desktop"
appstreamcli validate --no-net --pedantic "$folder/edu.velmora.OrvalaSendrinViewer.metainfo.xml"

icon="$(sed -n 's/^Icon=//p' "$folder/edu.velmora.OrvalaSendrinViewer.desktop")"
for size in 16 24 32 48 64 128 256; do
  file="$folder/icons/hicolor/${size}x${size}/apps/$icon.png"
  [ -f "$file" ] || { echo "missing icon $file" >&2; exit 1; }
  actual="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' "$file")"
  [ "$actual" = "${size}x${size}" ] || { echo "$file is $actual" >&2; exit 1; }
done
echo "metadata and icons valid"
