#!/usr/bin/env bash
# The real program in a real X window under Xvfb, driven as a person would with xdotool: it
# installs and starts the stand-in under the fake systemctl, Continue, Skip, "Make a code", a
# device answers the code, Approve, Done, and the dashboard lists the device. There is no window
# manager, so nothing ever activates the window. Buttons are found on the screen by their colour,
# the action row being the lowest row of the window's primary (accent) capsule; every screen is
# saved as "xvfb-<n>-<name>.png" in the screenshots folder.
#
#   xvfb_road_test.sh PROGRAM FAKE_SYSTEMCTL FAKE_LAUNCHCTL SCREENSHOTS
set -euo pipefail

program=$1 systemctl=$2 launchctl=$3 shots=$4
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${PELKO_XVFB_INNER:-}" ]; then
  exec env PELKO_XVFB_INNER=1 xvfb-run -a -s "-screen 0 1100x1000x24" bash "$0" "$@"
fi

mkdir -p "$shots"
# Beside the screenshots, on the build's own file system, so the program can be linked in.
work=$(mktemp -d "$shots/../xvfb-road.XXXXXX")
mkdir -p "$work/app/HostPayload"
# The home is short: the host's socket path inside it must fit a socket address.
home=$(mktemp -d /tmp/pelko-xvfb.XXXXXX)
mkdir -p "$home/home" "$home/control" "$home/systemd" "$home/launchd"
export HOME=$home/home
export PELKO_FAKE_SYSTEMCTL_STATE=$home/systemd PELKO_FAKE_LAUNCHCTL_STATE=$home/launchd
export PELKO_TEST_SYSTEMCTL=$systemctl PELKO_TEST_LAUNCHCTL=$launchctl
export PELKO_STANDIN_CONTROL=$home/control
export QT_QPA_PLATFORM=xcb
state=$HOME/.local/share/Pelko/CoreHost/state.json

app=
finish() {
  local status=$?
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  "$systemctl" --user stop sh.pelko.host.service >/dev/null 2>&1 || true
  rm -rf "$work" "$home"
  exit $status
}
trap finish EXIT

fail() {
  echo "xvfb road: $*" >&2
  shot failure || true
  cp "$work/program.log" "$shots/xvfb-program.log" 2>/dev/null || true
  exit 1
}
# Waits up to $2 seconds (default 30) for the command $1 to succeed.
wait_for() {
  local what=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 5; i++)); do
    if eval "$what"; then return 0; fi
    kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for: $what"
    sleep 0.2
  done
  fail "waited ${limit} s for: $what"
}

# The screen as an 8-bit PPM.
screen() { xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 2>/dev/null; }
count=0
shot() {
  count=$((count + 1))
  screen | pnmtopng >"$shots/xvfb-$count-$1.png" 2>/dev/null
}
# Where a button of the given form is: "primary", or "secondary" left of the primary one. The
# pointer is moved off first: left where the last press was, it hovers over the next screen's
# button in the same place and changes the colour the finder looks for.
button() {
  xdotool mousemove 0 0
  screen | /usr/bin/python3 "$here/xvfb_find_button.py" "$1"
}
has_button() { button "$1" >/dev/null 2>&1; }
# Presses the button, again while the condition $3 does not hold (a poll of the window may have
# made the button briefly unavailable), up to eight times, then waits for the condition.
press() {
  local form=$1 name=$2 until=$3 place try i
  wait_for "has_button $form" 30
  sleep 0.6 # the step's fade has ended
  shot "$name"
  for try in 1 2 3 4 5 6 7 8; do
    # A button gone after a press means the press was taken and its work still runs.
    if place=$(button "$form"); then
      # shellcheck disable=SC2086
      xdotool mousemove $place click 1
    elif [ "$try" -eq 1 ]; then
      # A poll redrawing the screen can hide the button for a moment before the first press.
      wait_for "has_button $form" 10
      continue
    fi
    for ((i = 0; i < 12; i++)); do
      if eval "$until"; then return 0; fi
      sleep 0.25
    done
  done
  wait_for "$until" 60
}
# The host's state as it would read it: the state file with the changes of its journal applied
# (each line after the first is one record of changed members, receipts, devices and invitations).
journal=$(dirname "$state")/state.journal
current_state() {
  if [ ! -s "$journal" ]; then
    cat "$state"
    return
  fi
  jq -n --slurpfile s "$state" --slurpfile j "$journal" '
    def put($changes): reduce ($changes | to_entries[]) as $e (.;
      if $e.value == null then del(.[$e.key]) else .[$e.key] = $e.value end);
    def list($k; $r): if $r[$k] then
        .[$k] = (((.[$k] // [])[0:$r[$k].length]) as $kept
                 | reduce ($r[$k].items | to_entries[]) as $e ($kept; .[$e.key | tonumber] = $e.value))
      else . end;
    reduce ($j[1:][]) as $r ($s[0];
      put($r.members // {})
      | (if $r.receipts then .receipts = ((.receipts // {}) | put($r.receipts)) else . end)
      | list("devices"; $r) | list("invitations"; $r))'
}
json() { [ -f "$state" ] && current_state 2>/dev/null | jq -e "$1" >/dev/null 2>&1; }

# The program reads HostPayload/ beside itself: the same program, linked into a folder whose
# payload runs the stand-in under this run's control folder, where a device's answer is written.
ln "$program" "$work/app/pelko-host-setup" 2>/dev/null || cp "$program" "$work/app/pelko-host-setup"
payload=$(dirname "$program")/HostPayload
printf '#!/bin/sh\nPELKO_STANDIN_CONTROL=%s exec %s "$@"\n' "$PELKO_STANDIN_CONTROL" \
  "$payload/pelko-host" >"$work/app/HostPayload/pelko-host"
chmod 0700 "$work/app/HostPayload/pelko-host"
digest=$(sha256sum "$work/app/HostPayload/pelko-host" | cut -d' ' -f1)
jq --arg d "$digest" '.binary_sha256 = $d' "$payload/payload.json" >"$work/app/HostPayload/payload.json"

"$work/app/pelko-host-setup" >"$work/program.log" 2>&1 &
app=$!
wait_for "xdotool search --name 'Pelko Host' >/dev/null 2>&1" 60

press primary install "[ -S \"\$(dirname \"$state\")/host.sock\" ]"
wait_for "json '.host != null'" 30
# No relay runs here: it reports the host connected, as a relay on the network would, so a code
# can be made.
printf '{"generation":"legacy","ready":true}' >"$PELKO_STANDIN_CONTROL/relay.json"
press primary continue "has_button secondary"
sleep 1
press secondary skip "true"
sleep 1.5
press primary make-code "json '.invitations | length > 0'"
sleep 2
shot code
invitation=$(current_state | jq -r '.invitations[0].id')
key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '{"invitation":"%s","device":"%s","name":"Phone","ceiling":"control"}' \
  "$invitation" "$key" >"$PELKO_STANDIN_CONTROL/enroll.json"
wait_for "json '[.devices[]? | select(.state == \"pending\")] | length > 0'" 30
sleep 3 # the next poll shows the device
press destructive approve "json '[.devices[]? | select(.state == \"approved\")] | length > 0'"
# The approval hold: the badge over the artwork, both buttons off.
wait_for "button badge >/dev/null 2>&1" 10
shot hold
has_button destructive && fail "Approve is still live during the hold"
sleep 1.5
defaults=$HOME/.config/Pelko/defaults.json
press primary done "[ -f \"$defaults\" ] && jq -e '.PelkoHostOnboarded == true' \"$defaults\" >/dev/null"
sleep 3
shot dashboard
grep -qi "owner" "$work/program.log" && fail "the program logged an owner refusal: $(cat "$work/program.log")"
echo "xvfb road: every screen reached; screenshots in $shots"
