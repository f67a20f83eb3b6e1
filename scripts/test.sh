#!/usr/bin/env bash
# Installs what Velleaf needs, builds it and runs every test: the host's unit
# tests (once more built with the address and undefined-behaviour sanitizers), the
# page in headless Chromium, and the real host in virtual X displays
# (each end-to-end test file starts its own Xvfb, window manager and session bus).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== host unit tests"
ctest --test-dir build --output-on-failure --label-exclude display

echo "== host core unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELLEAF_SHELL=OFF -DVELLEAF_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)"
ctest --test-dir build-sanitize --output-on-failure

echo "== page tests (headless Chromium)"
node --test --test-concurrency=1 tests/page/

echo "== host end-to-end tests (Xvfb)"
ctest --test-dir build --output-on-failure --label-regex display
