#!/usr/bin/env bash
# `scripts/run-app` holds its build to the jobs the machine's memory allows, as the test and CI
# scripts do: with no job count set it builds with `scripts/build-jobs`' count, and a count
# already set is kept. run-app runs from a copy of itself beside stand-ins for the installer,
# the job count and cmake, which writes down the job count each build was given; with no display
# it stops after the build.
set -euo pipefail

scripts=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "run-app jobs: $*" >&2
  exit 1
}

mkdir -p "$work/scripts" "$work/bin"
cp "$scripts/run-app" "$work/scripts/run-app"
printf '#!/bin/sh\nexit 0\n' >"$work/scripts/install-deps"
printf '#!/bin/sh\necho 3\n' >"$work/scripts/build-jobs"
cat >"$work/bin/cmake" <<'CMAKE'
#!/bin/sh
if [ "$1" = "--build" ]; then
  echo "${CMAKE_BUILD_PARALLEL_LEVEL:-none}" >>"$PELKO_JOBS_SEEN"
fi
exit 0
CMAKE
chmod +x "$work/scripts/"* "$work/bin/cmake"

# The job count the one build of a run of run-app was given, with the environment's own count
# `set` (empty: none set).
jobs_of_a_run() {
  local seen="$work/seen"
  rm -f "$seen"
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u CMAKE_BUILD_PARALLEL_LEVEL \
    ${1:+CMAKE_BUILD_PARALLEL_LEVEL=$1} PELKO_JOBS_SEEN="$seen" PATH="$work/bin:$PATH" \
    "$work/scripts/run-app" >/dev/null || fail "run-app failed"
  [ "$(wc -l <"$seen")" -eq 1 ] || fail "run-app built $(wc -l <"$seen") times, not once"
  cat "$seen"
}

got=$(jobs_of_a_run "")
[ "$got" = 3 ] || fail "with no job count set, the build got $got jobs, not build-jobs' 3"
got=$(jobs_of_a_run 7)
[ "$got" = 7 ] || fail "a job count of 7 already set became $got"
echo "run-app jobs: passed"
