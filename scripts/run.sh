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

# Whether anything listens on the stand-in's port.
port_taken() {
    (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null
}

# Whether what listens there is the stand-in: it answers the releases request with its list.
standin_answers() {
    local reply
    reply=$(timeout 3 bash -c 'exec 3<>/dev/tcp/127.0.0.1/8787 &&
        printf "GET /api/desktop/releases HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3 && cat <&3' 2>/dev/null) || true
    [[ $reply == *'"releases"'* ]]
}

if port_taken; then
    # An earlier ./scripts/run.sh is still running: its stand-in serves this start too.
    if ! standin_answers; then
        echo "Another program listens on 127.0.0.1:8787, where the stand-in runs; stop it and try again." >&2
        exit 1
    fi
    echo "The stand-in is already running on 127.0.0.1:8787 (started by an earlier ./scripts/run.sh); using it."
else
    "$build/src/standin/qel-standin" --port 8787 &
    standin=$!
    trap 'kill "$standin" 2>/dev/null || true' EXIT

    # The app checks the service as it opens: let the stand-in listen first.
    for _ in $(seq 100); do
        port_taken && break
        kill -0 "$standin" 2>/dev/null || { echo "qel-standin did not start" >&2; exit 1; }
        sleep 0.1
    done
fi

"$build/src/qel" "$@"
