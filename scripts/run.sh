#!/usr/bin/env bash
# Installs what is missing, builds the app and starts it together with the local stand-in service.
# QEL_BUILD_JOBS bounds the parallel build jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-steps.sh

./scripts/install-deps.sh

build=build/release
configure "$build" -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --parallel "$(build_jobs)" --target qel qel-standin

"$build/src/standin/qel-standin" --port 8787 &
standin=$!
trap 'kill "$standin" 2>/dev/null || true' EXIT

# The app checks the service as it opens: let the stand-in listen first.
for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null && break
    kill -0 "$standin" 2>/dev/null || { echo "qel-standin did not start" >&2; exit 1; }
    sleep 0.1
done

"$build/src/qel" "$@"
