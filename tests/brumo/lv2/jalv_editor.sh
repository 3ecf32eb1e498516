#!/bin/bash
# The LV2 editor in a real host: Debian's jalv.gtk3, which embeds X11 UIs
# through suil, runs the built bundle on a JACK server with the dummy driver
# (nothing reaches a sound card), under a private Xvfb. Both servers are the
# script's own: Xvfb picks a free display, JACK gets a name of its own.
#
# The checks:
# - the editor's window (1200 x 632, drawn: not black) opens inside jalv's
#   window "Velto-Tube-Demo";
# - the "Input gain" knob dragged 40 pixels up and the "Bass on/off" switch
#   clicked, with XTest, change the control ports as jalv holds them: jalv's
#   own File > Save writes the port values it keeps, and "p1" must have grown
#   by 0.125 (a quarter of the range per knob height of 80 pixels) and "p5"
#   must have flipped;
# - jalv quits on SIGTERM with status 0 (the UI and the instance are cleaned
#   up inside the host without a crash).
# A picture of jalv's window with the editor is written to OUT.png.
# usage: jalv_editor.sh BUNDLE_DIR OUT.png
set -u
bundle="$(readlink -f "$1")"
out="$2"
. "$(dirname "$0")/../../support/host_session.sh"
. "$(dirname "$0")/jalv_session.sh"
session_require lv2.txt jalv.gtk3 Xvfb jackd jack_wait xdotool xwininfo import lv2ls
work="$session_work"

manifest="$bundle/manifest.ttl"
# A control port's default, as the manifest gives it.
default_of() {
  awk -v sym="\"$1\"" '$1 == "lv2:symbol" && $2 == sym {found = 1} found && $1 == "lv2:default" {print $2; exit}' \
    "$manifest" | tr -d ';'
}

session_start_xvfb 1600x1000
session_start_jack velto-jalv

jalv_start jalv.gtk3
echo "jalv's window $top holds the editor's window $editor (1200x632)"

# Drag "Input gain" (its knob's centre is at 1105,140) up by 40 pixels, then
# click "Bass on/off" (328,51), and move away.
xdotool mousemove --window "$editor" 1105 140 sleep 0.2 mousedown 1 sleep 0.1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove --window "$editor" 1105 $((140 - 5 * step)) sleep 0.03; done
xdotool mouseup 1 sleep 0.2
xdotool mousemove --window "$editor" 328 51 sleep 0.2 click 1 sleep 0.2
xdotool mousemove --window "$editor" 600 620 sleep 0.5
mkdir -p "$(dirname "$out")"
import -window "$top" "$out" || fail "no screenshot"
echo "screenshot: $out"

# jalv's File > Save: the menu's first item, then a path typed into the
# dialog's name field.
xdotool mousemove --window "$top" 18 12 click 1
menu=
find_menu() {
  # A new top-level window of jalv's, other than its 10x10 leader.
  menu="$(xwininfo -root -children | awk '/"jalv.gtk3": \("jalv.gtk3"/ && $0 !~ / 10x10\+/ {print $1; exit}')"
  [ -n "$menu" ]
}
wait_for 10 find_menu || fail "jalv's File menu did not open"
read -r mw mh < <(xwininfo -id "$menu" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
xdotool mousemove --window "$menu" $((mw / 2)) $((mh / 4)) sleep 0.2 click 1
dialog=
find_dialog() { dialog="$(xdotool search --name '^Save State$' 2> /dev/null | head -n 1)"; [ -n "$dialog" ]; }
wait_for 10 find_dialog || fail "jalv's Save State dialog did not open"
xdotool mousemove --window "$dialog" 400 25 sleep 0.3 click 1 sleep 0.2
xdotool type --delay 10 "$work/state"
saved() { [ -s "$work/state/state.ttl" ]; }
for _ in 1 2 3; do
  xdotool key Return
  wait_for 3 saved && break
done
saved || fail "jalv saved no state"

value_of() {
  awk -v sym="\"$1\"" '$1 == "lv2:symbol" && $2 == sym {found = 1; next} found && $1 == "pset:value" {print $2; exit}' \
    "$work/state/state.ttl"
}
gain_before="$(default_of p1)" gain_after="$(value_of p1)"
bass_before="$(default_of p5)" bass_after="$(value_of p5)"
echo "jalv holds Input gain (p1) $gain_before -> $gain_after, Bass on/off (p5) $bass_before -> $bass_after"
status=0
awk -v a="$gain_before" -v b="$gain_after" 'BEGIN {d = b - a; exit !(d > 0.115 && d < 0.135)}' ||
  { echo "FAIL: the knob drag did not move p1 by 0.125"; status=1; }
awk -v a="$bass_before" -v b="$bass_after" 'BEGIN {exit !(a + b == 1 && (a == 0 || a == 1))}' ||
  { echo "FAIL: the switch click did not flip p5"; status=1; }

jalv_finish "the editor opened in jalv, its knob and switch reached jalv's control ports, jalv quit cleanly"
