#!/usr/bin/env bash
# Installs everything Velleaf needs to build, run and test on Debian 12:
# the Debian packages (compilers, GTK 4 / WebKitGTK 6.0 and friends, the test
# display and browser) and the page's npm packages from the committed lock.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-4-dev libwebkitgtk-6.0-dev libbrotli-dev nlohmann-json3-dev libgtest-dev
  libpoppler-glib-dev libseccomp-dev
  fonts-noto-cjk
  xvfb xauth openbox xdotool xclip dbus imagemagick
  chromium
  qpdf mupdf-tools poppler-utils
  at-spi2-core python3-pyatspi
  dpkg-dev librsvg2-bin appstream desktop-file-utils man-db x11-utils
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci starts from an empty node_modules each time; skip it while the installed
# packages are still the ones the lock file names.
stamp=node_modules/.velleaf-package-lock.json
if ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
