#!/usr/bin/env bash
# Installs the Debian 12 packages Lumenvale needs to build, test and run.
# Idempotent: when everything is present it does nothing (no apt-get update).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev qt6-multimedia-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-webengine-dev
  libqt6svg6 qt6-qpa-plugins libqt6opengl6-dev libxkbcommon-dev libgl-dev libvulkan-dev
  libcurl4-openssl-dev libxml2-dev libsqlite3-dev sqlite3 libssl-dev zlib1g-dev libbz2-dev
  libcpp-httplib-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev libglib2.0-dev
  libvlc-dev vlc-plugin-base gstreamer1.0-plugins-good
  fonts-dejavu-core
  xdg-utils curl locales
  dbus
  # A plain X session for the process tests, with the dbus-launch that
  # libdbus would start a bus through when the session names none.
  xvfb xauth dbus-x11
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

ensure_locales() {
  # Tests of locale-dependent display formats need a German locale.
  if command -v localedef >/dev/null 2>&1 && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: could not generate de_DE.UTF-8" >&2
  fi
}

SUDO=""
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  exit 0
fi

if [ "$(id -u)" -ne 0 ] && [ -z "$SUDO" ]; then
  echo "install-deps: missing packages (${missing[*]}) and not root" >&2; exit 1
fi

echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_locales
