#!/usr/bin/env bash
# Installs what Velleaf needs, builds it and runs every test: the host's unit
# tests, the page in headless Chromium, and the real host in virtual X displays
# (each end-to-end test file starts its own Xvfb, window manager and session bus).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== host unit tests"
ctest --test-dir build --output-on-failure --label-exclude display

echo "== page tests (headless Chromium)"
node --test --test-concurrency=1 tests/page/

echo "== host end-to-end tests (Xvfb)"
ctest --test-dir build --output-on-failure --label-regex display
