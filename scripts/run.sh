#!/usr/bin/env bash
# Installs what Velleaf needs, builds it and starts the reader:
#   scripts/run.sh [book.pdf]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: Velleaf needs a desktop session (DISPLAY or WAYLAND_DISPLAY is unset); start it from a desktop, or try it on a virtual one with: xvfb-run -a $root/build/velleaf [book.pdf]" >&2
  exit 1
fi
exec "$root/build/velleaf" "$@"
