#!/usr/bin/env bash
# Smoke run of every libFuzzer target: builds the fuzz build and runs each target for about
# 20 seconds on its seed corpus. Fails when any target finds a crash, leak or time-out.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/fuzz.sh "${FUZZ_SMOKE_SECONDS:-20}"
