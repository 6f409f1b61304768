# Sourced by run.sh and test.sh: the configure and build steps they share.

# The parallel build jobs: QEL_BUILD_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else every core.
build_jobs() {
    echo "${QEL_BUILD_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}}"
}

# Configures the build folder (first argument) with the other arguments. cmake's output is kept
# quiet when it succeeds and printed whole when it fails, so its errors reach whoever ran the script.
configure() {
    local build=$1 output
    shift
    if ! output=$(cmake -S . -B "$build" -G Ninja "$@" 2>&1); then
        printf '%s\n' "$output" >&2
        echo "Configuring $build failed; cmake's output is above." >&2
        return 1
    fi
}
