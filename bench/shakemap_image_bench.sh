#!/usr/bin/env bash
# Builds and runs the shaking-map image benchmark (release build) beside Python Pillow. Pillow is the
# peer users would otherwise use; it is installed here, for this benchmark only.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! /usr/bin/python3 -c "import PIL" 2>/dev/null; then
  apt-get install -y -q --no-install-recommends python3-pil
fi
cmake --preset release >/dev/null
cmake --build build/release -j2 --target shakemap_image_bench
exec build/release/shakemap_image_bench "$@"
