#!/usr/bin/env bash
# The real program in a real X window under Xvfb on a laptop's 1280 by 800 screen, driven as a
# person would with xdotool, from a clean home: it installs and starts the stand-in under the fake systemctl, Continue, signs a
# Claude Code account in by typing the code the host asks for, Continue, "Make a code", a device
# answers the code, Approve, Done, and the dashboard lists the device. There the host is stopped,
# a key change is prepared and confirmed, the host's data is deleted, the host started again is a
# new one that the dashboard reads once "Use the new host" is pressed, and a replacement host is
# created, started, opened and closed. Every screen is saved as "xvfb-<n>-<name>.png" in the
# screenshots folder.
#
# Widgets are found by their accessible names (xvfb_accessible.py reads Qt's AT-SPI tree on a
# private session bus): a button is clicked at its middle when the whole of it is on the screen,
# and one scrolled out of its view is pressed through its accessible action. Each step waits for
# the state it leads to (the window's widgets or the host's state file), with a limit. There is
# no window manager, so nothing ever activates the window, and the screen stays black where a
# dialog is mapped: screenshots paste each dialog read from its own window.
#
#   xvfb_road_test.sh PROGRAM FAKE_SYSTEMCTL FAKE_LAUNCHCTL SCREENSHOTS
set -euo pipefail

program=$1 systemctl=$2 launchctl=$3 shots=$4
here=$(cd "$(dirname "$0")" && pwd)

# The server never resets: by default it does each time its last client goes (the accessibility
# bus's launcher is one, before the program), and a program that connects during the reset is
# refused ("could not connect to display").
if [ -z "${PELKO_XVFB_INNER:-}" ]; then
  exec env PELKO_XVFB_INNER=1 xvfb-run -a -s "-screen 0 1280x800x24 -noreset" \
    dbus-run-session -- bash "$0" "$@"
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
# Everything this run starts inherits its mark, the hosts the fake service manager runs for the
# program included (it hands PELKO_STANDIN_ variables on), so that the end finds all of them.
export PELKO_STANDIN_ROAD_RUN=$home
export QT_QPA_PLATFORM=xcb
state=$HOME/.local/share/Pelko/CoreHost/state.json

app='' bus=''
finish() {
  local status=$?
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null || true
  [ -n "$bus" ] && kill "$bus" 2>/dev/null && wait "$bus" 2>/dev/null || true
  "$systemctl" --user stop sh.pelko.host.service >/dev/null 2>&1 || true
  # Whatever else the run started and still runs: a replacement host's unit, a host whose unit
  # the program was leaving, the accessibility bus's own daemon.
  "$here/../../../scripts/test-processes" end "PELKO_STANDIN_ROAD_RUN=$home" >&2 || true
  rm -rf "$work" "$home"
  exit $status
}
trap finish EXIT
# A run stopped from outside ends what it started too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "xvfb road: $*" >&2
  shot failure || true
  a11y dump >"$shots/xvfb-failure-widgets.txt" || true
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
# What a person sees: the screen with the program's dialogs over it. Without a window manager
# the screen keeps black where a dialog is mapped, so each dialog is read from its own window.
picture() {
  local frame=$work/frame.ppm window x y
  screen >"$frame"
  for window in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
    read -r x y < <(xwininfo -id "$window" 2>/dev/null |
      awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x, y}')
    [ "$x" = 0 ] && [ "$y" = 0 ] && continue
    xwd -id "$window" -silent 2>/dev/null | xwdtopnm 2>/dev/null | pamdepth 255 2>/dev/null \
      >"$work/window.ppm" || continue
    [ -s "$work/window.ppm" ] && pnmpaste "$work/window.ppm" "$x" "$y" "$frame" \
      >"$work/pasted.ppm" 2>/dev/null && mv "$work/pasted.ppm" "$frame"
  done
  cat "$frame"
}
count=0
# The main window's width and height (the screen beside it stays black).
window_size() {
  xdotool search --onlyvisible --name '^Pelko Host$' getwindowgeometry 2>/dev/null |
    awk '/Geometry:/ {split($2, size, "x"); print size[1], size[2]; exit}'
}
# Saves the picture once every window in it is painted (one mapped a moment ago is black).
shot() {
  local i size
  size=$(window_size)
  for ((i = 0; i < 50; i++)); do
    picture >"$work/shot.ppm"
    # shellcheck disable=SC2086
    /usr/bin/python3 "$here/xvfb_find_button.py" unpainted ${size:-900 752} <"$work/shot.ppm" \
      >/dev/null || break
    sleep 0.2
  done
  count=$((count + 1))
  pnmtopng <"$work/shot.ppm" >"$shots/xvfb-$count-$1.png" 2>/dev/null
}
# Where a button of the given form is, by its colour (for the approval hold's badge).
button() {
  xdotool mousemove 0 0
  screen | /usr/bin/python3 "$here/xvfb_find_button.py" "$1"
}
# Each redraw draws the window's widgets anew (a poll's every 2 seconds too): a look or a press
# that met one is asked again, so a button is never taken for gone, nor a press for made, while
# its widget was being replaced.
a11y() {
  local i status
  for ((i = 0; i < 20; i++)); do
    status=0
    /usr/bin/python3 "$here/xvfb_accessible.py" "$@" 2>/dev/null || status=$?
    [ "$status" -eq 3 ] || return "$status"
    sleep 0.05
  done
  return 3
}
# Whether an enabled button of that name is shown, and whether a widget shows the words.
has() { a11y find "$1" >/dev/null || [ $? -eq 2 ]; }
showing() { a11y text "$1"; }
# Whether the condition $1 holds at three looks in a row: a look at something gone can meet the
# window between the widgets of one redraw and those of the next, when nothing is shown at all.
steadily() {
  local i
  for ((i = 0; i < 3; i++)); do
    eval "$1" || return 1
    [ "$i" -lt 2 ] && sleep 0.2
  done
  return 0
}
# Turns the mouse wheel, up (4) or down (5), until the words $1 are whole in view. The wheel is
# turned over the window's scroll bar: over the content it could land on a control that takes
# the wheel itself (a picker would change its choice).
scroll_to() {
  local i
  for ((i = 0; i < 80; i++)); do
    a11y seen "$1" && return 0
    xdotool mousemove 892 400 click "$2" mousemove 0 0
    sleep 0.1
  done
  fail "scrolled 80 times without seeing: $1"
}
# Presses the button named $1 once it is shown and enabled, after saving the screen as $2 (none
# when empty), then waits for the condition $3. A click lands on the button when the whole of it
# is on the screen; one scrolled out of its view is pressed through its own accessible action.
# A press the window takes either acts or says why not, also while a poll refreshes the host.
# Once in a long run the X server does not deliver a click on a live button at all: a button
# still there after a while is pressed again whenever it is on, up to eight times, from the
# third try on through its accessible action instead, and the log says so.
press() {
  local name=$1 picture=$2 until=$3 place try i
  echo "xvfb road: ${SECONDS} s: $name"
  wait_for "has '$name'" 60
  [ -n "$picture" ] && shot "$picture"
  for try in 1 2 3 4 5 6 7 8; do
    if [ "$try" -ge 3 ] && has "$name"; then
      echo "xvfb road: a click on \"$name\" was not taken; pressed through its action"
      a11y press "$name" || true
    elif place=$(a11y find "$name"); then
      # shellcheck disable=SC2086
      xdotool mousemove $place click 1 mousemove 0 0
    elif has "$name"; then
      a11y press "$name" || true
    fi
    for ((i = 0; i < 16; i++)); do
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

# The accessibility bus, before the program: Qt looks for it once, as it starts.
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
bus=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
for ((i = 0; i < 150; i++)); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 && break
  sleep 0.2
done

"$work/app/pelko-host-setup" >"$work/program.log" 2>&1 &
app=$!
wait_for "xdotool search --name 'Pelko Host' >/dev/null 2>&1" 60
wait_for "has 'Install and start'" 60
# The window opens within the screen, its first step's button in view.
read -r width height < <(window_size)
[ "${width:-0}" -le 1280 ] && [ "${height:-0}" -le 800 ] ||
  fail "the window (${width}x${height}) is larger than the 1280x800 screen"
a11y seen 'Install and start' || fail "Install and start is not in view"
running() { [ -S "$(dirname "$state")/host.sock" ]; }

# Onboarding: install and start the host.
press "Install and start" running-absent "running && json '.host != null'"
# No relay runs here: it reports the host connected, as a relay on the network would, so a code
# can be made.
printf '{"generation":"legacy","ready":true}' >"$PELKO_STANDIN_CONTROL/relay.json"
press Continue running "has 'Sign in to Claude Code'"

# The agents step: a Claude Code account signs in. The host asks for the code the provider's
# page shows; it is typed into the field as a person would, and Submit sends it.
press "Sign in to Claude Code" agents "has 'Paste the code the page shows'"
shot sign-in
wait_for "place=\$(a11y find 'Paste the code the page shows')" 30
# shellcheck disable=SC2086
xdotool mousemove $place click 1
xdotool type --delay 30 typed-code
# Signed in, the account shows its balance where "Signing in" was.
press Submit code-typed "showing 'Balance unknown' && steadily \"! showing 'Signing in'\""
shot signed-in

# A device answers a code and is approved.
press Continue "" "has 'Make a code'"
press "Make a code" add-device "json '.invitations | length > 0'"
wait_for "has 'Copy link'" 30
shot code
invitation=$(current_state | jq -r '.invitations[0].id')
key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '{"invitation":"%s","device":"%s","name":"Phone","ceiling":"control"}' \
  "$invitation" "$key" >"$PELKO_STANDIN_CONTROL/enroll.json"
wait_for "json '[.devices[]? | select(.state == \"pending\")] | length > 0'" 30
press Approve approve "json '[.devices[]? | select(.state == \"approved\")] | length > 0'"
# The approval hold: the badge over the artwork, Approve off.
wait_for "button badge >/dev/null 2>&1" 10
shot hold
has Approve && fail "Approve is still live during the hold"
defaults=$HOME/.config/Pelko/defaults.json
press Done "done" "[ -f \"$defaults\" ] && jq -e '.PelkoHostOnboarded == true' \"$defaults\" >/dev/null"
wait_for "showing Phone && has 'Stop Pelko Host…'" 30
shot dashboard
host=$(current_state | jq -r .host)
showing "$host" || fail "the dashboard does not show the host $host"
# The running host's data can be neither inspected nor reviewed for deletion: both are off.
has 'Inspect stopped host' && fail "Inspect stopped host is live while the host runs"
has 'Prepare deletion review' && fail "Prepare deletion review is live while the host runs"
showing 'Stop the reviewed host and finish any update before deleting its data.' ||
  fail "the erasure box does not say why it waits"

# Stopped, as the key change and the erasure ask: one confirmed stop stops the host, also when
# it comes while the window refreshes. The press waits for the host to stop, not for the button
# to go: a look that meets the button off for a moment (while the window carries out something
# else) is no sign that the press was taken, and a press the window did not take is made again.
stopped() { ! running && has 'Start Pelko Host' && ! has 'Stop Pelko Host'; }
stop_host() {
  press "Stop Pelko Host…" "" "has 'Stop Pelko Host'"
  press "Stop Pelko Host" "$1" stopped
  wait_for stopped 60
}
stop_host stop-confirm

# A key change: its review is prepared and confirmed; the new key waits for publication.
generations=$(dirname "$state")/trust-generations.json
press "Prepare key-change review" key-change "has 'Review creating the key…'"
press "Review creating the key…" key-change-saved "has 'Confirm reviewed action'"
press "Confirm reviewed action" key-change-review \
  "showing 'The new key is saved and awaits publication.'"
[ -s "$generations" ] || fail "no key operation was saved"
shot key-change-prepared

# Erasure: the stopped host is inspected, its deletion reviewed and confirmed.
press "Inspect stopped host" "" "has 'Prepare deletion review'"
press "Prepare deletion review" erasure "has 'Review permanent deletion…'"
press "Review permanent deletion…" erasure-review "has 'Permanently delete this host’s data'"
press "Permanently delete this host’s data" erasure-confirm \
  "showing 'Deletion complete. The original receipt remains saved.'"
[ -f "$state" ] && fail "the host's state is still there after its deletion"
shot erased

# Started again, the host is a new one: the dashboard reads it and offers to use it.
press "Start Pelko Host" "" "running && json '.host != null'"
fresh=$(current_state | jq -r .host)
[ "$fresh" != "$host" ] || fail "the started host kept the erased identity $host"
press "Use the new host" new-host "showing '$fresh'"
wait_for "steadily \"! showing Phone && ! has 'Use the new host'\"" 30
# Nothing acts on the erased host any more: its key operation offers no step and its inspection
# is gone.
wait_for "steadily \"! has 'Review publishing this key…' && ! showing 'Stopped host $host'\"" 30
scroll_to "$fresh" 4
shot new-host-read

# Replacement: a fresh host beside the stopped original, created, opened and closed.
stop_host ""
press "Create Replacement Host…" replacement "has 'Create and Start'"
press "Create and Start" replacement-sheet "has 'Open Replacement…'"
scroll_to "Open Replacement…" 5
press "Open Replacement…" replacement-ready "has Done"
# The replacement's window opens at a size that shows its root view (the screen's room at most).
replacement=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null | while read -r window; do
  xwininfo -id "$window" 2>/dev/null |
    awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
         /Width:/ {w = $2} /Height:/ {h = $2}
         END {if (x != 0 || y != 0) print w, h}'
done | sort -n | tail -1)
read -r width height <<<"${replacement:-0 0}"
[ "$width" -ge 620 ] && [ "$height" -ge 400 ] && [ "$width" -le 1280 ] && [ "$height" -le 800 ] ||
  fail "the replacement's window opened at ${width}x${height}"
press Done replacement-setup "steadily '! has Done'"
shot replacement-closed
grep -qi "owner" "$work/program.log" && fail "the program logged an owner refusal: $(cat "$work/program.log")"
echo "xvfb road: every screen reached in ${SECONDS} s; screenshots in $shots"
