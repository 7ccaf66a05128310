#!/usr/bin/env bash
# Installs what is missing, builds Lumenvale (Release, into build/) and starts it.
# Usage: ./run.sh [arguments for lumenvale]
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
# Every option this build relies on is set here, so a folder configured otherwise
# by hand is brought back to the program's own build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMEN_SANITIZE=OFF -DLUMEN_BUILD_GUI=ON \
  -DLUMEN_BUILD_TESTS=OFF -DLUMEN_BUILD_BENCH=OFF >/dev/null
cmake --build build --target lumenvale -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/lumenvale "$@"
