#!/usr/bin/env bash
# Installs what Velleaf needs, builds it and runs every test:
# the host's unit tests, the page in headless Chromium, and the real host
# in a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== host unit tests"
ctest --test-dir build --output-on-failure

echo "== page tests (headless Chromium)"
node --test --test-concurrency=1 tests/page/

echo "== host end-to-end tests (Xvfb)"
VELLEAF_BUILD_DIR="$PWD/build" xvfb-run -a -s "-screen 0 1920x1200x24" \
  dbus-run-session -- node --test --test-concurrency=1 tests/host/
