#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test build and runs every test headless:
# offscreen Qt, a private D-Bus session with an unlocked keyring, a temporary HOME.
# Extra arguments go to ctest (e.g. -L files, -LE slow, -R Name); QEL_BUILD_JOBS and QEL_TEST_JOBS
# bound the parallel build and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/build-steps.sh

./scripts/install-deps.sh

elapsed() { printf '%dm%02ds' $(((SECONDS - $1) / 60)) $(((SECONDS - $1) % 60)); }

build=build/test
started=$SECONDS
configure "$build" -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON -DQEL_SHARED_LIBS=ON -DQEL_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(build_jobs)"
echo "Build: $(elapsed $started)"

home=$(mktemp -d "${TMPDIR:-/tmp}/qel-test-home.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"

export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_DATA_HOME="$home/.local/share" \
       XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export QT_QPA_PLATFORM=offscreen

# Each test process writes gtest's report here; the count below reads them.
rm -rf "$build/test-results"
started=$SECONDS
status=0
dbus-run-session -- bash -c '
    # An unlocked login keyring, so the Secret Service stores items without asking.
    printf "qel-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    ctest --test-dir "$0" --output-on-failure --parallel "${QEL_TEST_JOBS:-$(nproc)}" "${@}"
' "$build" "$@" || status=$?
python3 scripts/test-count.py "$build/test-results"
echo "Tests: $(elapsed $started)"
exit $status
