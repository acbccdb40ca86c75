#!/usr/bin/env bash
# `scripts/run-app --try --stop` ends a try. Two tries side by side, their folders' names one the
# other's beginning, each get what the application starts in a try, in the try's own environment:
# the host and a replacement host under the fake systemctl and a job under the fake launchctl,
# each from a program copied into the try's home and removed once started; the replacement
# ignores SIGTERM and leaves a child in its session that ignores it too. A process beside them
# points at the first try's folder without being started by the try. Each try's runtime folder
# is its own.
#
# The first try is stopped with its folder there, the second after its folder was deleted: each
# time every process of that try ends and nothing else does. A stop with nothing left succeeds.
#
#   try_stop_test.sh FAKE_SYSTEMCTL FAKE_LAUNCHCTL TEST_DAEMON_DIRECTORY
set -euo pipefail

systemctl=$1 launchctl=$2 daemons=$3
scripts=$(cd "$(dirname "$0")/.." && pwd)

# Short, so that the fakes' notify sockets inside fit a socket address.
work=$(mktemp -d /tmp/pelko-try-stop.XXXXXX)
# Everything this test starts carries its mark (the fakes hand PELKO_STANDIN_ variables on), so
# that its end finds what is left whatever the stop did.
export PELKO_STANDIN_TRY_STOP_RUN=$work
finish() {
  local status=$?
  "$scripts/test-processes" end "PELKO_STANDIN_TRY_STOP_RUN=$work" >&2 || true
  rm -rf "$work"
  exit $status
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "try stop: $*" >&2
  exit 1
}

# The start time of the running (not exited) process PID, in clock ticks after boot; nothing
# when none runs under that pid.
started() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # shellcheck disable=SC2086
  set -- ${stat##*\) }
  case $1 in Z | X | x) return 0 ;; esac
  echo "${20}"
}

# try FOLDER: starts what a try's application would in FOLDER and writes "PID START NAME" of each
# process to FOLDER.processes (beside the folder, so that it outlives a deletion).
try() {
  local folder=$1
  (
    export PELKO_TRY_FOLDER=$folder
    # shellcheck source=scripts/try-environment
    source "$scripts/try-environment"
    try_enter "$systemctl" "$launchctl"
    # Qt's runtime folder is the try's too, private as Qt wants it.
    if [ "${XDG_RUNTIME_DIR:-}" != "$folder/runtime" ] ||
      [ "$(stat -c %a "$XDG_RUNTIME_DIR")" != 700 ]; then
      fail "$folder: the runtime folder is ${XDG_RUNTIME_DIR:-not set}"
    fi
    libexec=$HOME/.local/libexec/pelko units=$HOME/.config/systemd/user
    agents=$HOME/Library/LaunchAgents
    mkdir -p "$libexec" "$units" "$agents"
    for kind in host:ready replacement:stubborn job:ready; do
      name=${kind%%:*}
      cp "$daemons/pelko-test-${kind#*:}-daemon" "$libexec/pelko-$name"
      mkdir -p "$HOME/state/$name"
    done
    # unit NAME KIND: the unit NAME.service runs the program pelko-KIND.
    unit() {
      printf '[Unit]\nDescription=Pelko Host\n\n[Service]\nType=notify\nExecStart=%s\n\n' \
        "$libexec/pelko-$2 --state-dir $HOME/state/$2" >"$units/$1.service"
      printf '[Install]\nWantedBy=default.target\n' >>"$units/$1.service"
    }
    unit sh.pelko.host host
    unit sh.pelko.host.replacement-0a replacement
    cat >"$agents/sh.pelko.host.plist" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>Label</key><string>sh.pelko.host</string>
  <key>ProgramArguments</key>
  <array><string>$libexec/pelko-job</string><string>--state-dir</string><string>$HOME/state/job</string></array>
  <key>RunAtLoad</key><true/>
</dict>
</plist>
EOF
    "$PELKO_TEST_SYSTEMCTL" --user daemon-reload
    "$PELKO_TEST_SYSTEMCTL" --user enable --now "$units/sh.pelko.host.service"
    "$PELKO_TEST_SYSTEMCTL" --user enable --now "$units/sh.pelko.host.replacement-0a.service"
    "$PELKO_TEST_LAUNCHCTL" bootstrap "gui/$(id -u)" "$agents/sh.pelko.host.plist"
    # The notify units are ready once started; the job is awaited until it wrote its pid.
    for ((i = 0; i < 100; i++)); do
      [ -s "$HOME/state/job/daemon-pid" ] && break
      sleep 0.1
    done
    rm -f "$libexec"/pelko-*
    for process in host/daemon-pid replacement/daemon-pid replacement/child-pid job/daemon-pid; do
      [ -s "$HOME/state/$process" ] || fail "$folder: no $process was written"
      pid=$(cat "$HOME/state/$process")
      echo "$pid $(started "$pid") $process"
    done >"$folder.processes"
  )
}

# expect FOLDER running|ended: each process started for the try in FOLDER is in that state.
expect() {
  local folder=$1 want=$2 pid start name now
  while read -r pid start name; do
    now=$(started "$pid")
    if [ "$want" = running ] && [ "$now" != "$start" ]; then
      fail "$folder: $name ($pid) does not run"
    elif [ "$want" = ended ] && [ -n "$now" ] && [ "$now" = "$start" ]; then
      fail "$folder: $name ($pid) still runs: $(tr '\0' ' ' <"/proc/$pid/cmdline")"
    fi
  done <"$folder.processes"
}

stop() {
  PELKO_TRY_FOLDER=$1 "$scripts/run-app" --try --stop </dev/null ||
    fail "$1: the stop failed ($?)"
}

first=$work/try second=$work/try2
try "$first"
try "$second"
# Pointed at the first try by hand, but not started by it.
env PELKO_TRY_FOLDER="$first" HOME="$first/home" PELKO_STANDIN_CONTROL="$first/control" \
  sleep infinity &
beside=$!
expect "$first" running
expect "$second" running

stop "$first"
expect "$first" ended
expect "$second" running
[ -n "$(started "$beside")" ] || fail "the process beside the try was ended"

rm -rf "$second"
stop "$second"
expect "$second" ended
[ -n "$(started "$beside")" ] || fail "the process beside the try was ended"

# Nothing is left of either try: the stop says so and succeeds.
stop "$first"
echo "try stop: each try ended whole, with its folder and without"
