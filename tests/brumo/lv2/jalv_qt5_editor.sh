#!/bin/bash
# The LV2 editor in a host whose window does not follow it: Debian's
# jalv.qt5 embeds X11 UIs through suil's Qt wrapper and, since the UI
# declares ui:noUserResize, keeps its window at the size the editor opened
# at. The bundle runs on a JACK server with the dummy driver under a private
# Xvfb (both the script's own, stopped by their process ids).
#
# The checks, for a drag of the editor's grip outwards (1200 x 632 towards
# 1500 x 790), then inwards (towards 780 x 411):
# - once the drag is over, the editor's window has exactly the size of the
#   area jalv shows it in (never larger: cut off; never smaller: floating in
#   an empty area), and its grip lies inside jalv's window, on the screen;
# - the grip shows its refused state (red) after the refusal;
# - each drag is put back once: the pointer goes on moving after the
#   put-back, and the editor keeps jalv's size for the rest of the drag.
# jalv must quit on SIGTERM with status 0. Pictures of jalv's window after
# each drag are written to OUT_DIR.
# usage: jalv_qt5_editor.sh BUNDLE_DIR OUT_DIR
set -u
bundle="$(readlink -f "$1")"
out="$2"
. "$(dirname "$0")/../../support/host_session.sh"
. "$(dirname "$0")/jalv_session.sh"
session_require lv2.txt jalv.qt5 Xvfb jackd jack_wait xdotool xwininfo import lv2ls
work="$session_work"

mkdir -p "$out"

# Wide enough that Qt opens its window at the editor's full size.
session_start_xvfb 1920x1200
session_start_jack velto-jalvqt

jalv_start jalv.qt5
parent="$(xwininfo -children -id "$editor" | awk '/Parent window id:/ {print $4}')"

read -r pw ph _ < <(geometry "$parent")
echo "jalv shows the editor $editor in $parent, ${pw}x${ph}"
status=0
check() { "$@" || status=1; }

# The size and placement after a drag: the editor fills the area jalv shows,
# its grip (the corner's last pixels) inside jalv's window and the screen.
check_fits() {
  local what="$1" ew eh ex ey aw ah tw th tx ty
  read -r ew eh ex ey < <(geometry "$editor")
  read -r aw ah _ < <(geometry "$parent")
  read -r tw th tx ty < <(geometry "$top")
  echo "$what: editor ${ew}x${eh}, jalv's area ${aw}x${ah}, jalv's window ${tw}x${th}"
  [ "$ew" -eq "$aw" ] && [ "$eh" -eq "$ah" ] ||
    { echo "FAIL: $what: the editor is ${ew}x${eh} in an area of ${aw}x${ah}"; return 1; }
  [ $((ex + ew)) -le $((tx + tw)) ] && [ $((ey + eh)) -le $((ty + th)) ] &&
    [ $((ex + ew)) -le 1920 ] && [ $((ey + eh)) -le 1200 ] ||
    { echo "FAIL: $what: the editor's grip is outside jalv's window"; return 1; }
}

# Drags the grip by DX, DY in ten steps, goes on moving it a pixel at a time
# for longer than the host has to follow, and lets go. Every size the editor
# takes meanwhile goes to $work/sizes; a picture of jalv's window goes to
# OUT_DIR/NAME.png, taken once the grip shows refused (else at the end).
drag_grip() {
  local dx=$1 dy=$2 name=$3 ew eh red=no
  read -r ew eh _ < <(geometry "$editor")
  : > "$work/sizes"
  xdotool mousemove --window "$editor" $((ew - 8)) $((eh - 8)) sleep 0.3 mousedown 1 sleep 0.1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$editor" $((ew - 8 + dx * s / 10)) $((eh - 8 + dy * s / 10)) sleep 0.05
    geometry "$editor" | awk '{print $1 "x" $2}' >> "$work/sizes"
    [ $red = no ] && grip_red && red=yes && import -window "$top" "$out/$name.png"
  done
  for i in $(seq 12); do
    xdotool mousemove --window "$editor" $((ew - 8 + dx + i % 2)) $((eh - 8 + dy)) sleep 0.1
    geometry "$editor" | awk '{print $1 "x" $2}' >> "$work/sizes"
    [ $red = no ] && grip_red && red=yes && import -window "$top" "$out/$name.png"
  done
  [ $red = yes ] || import -window "$top" "$out/$name.png"
  xdotool mouseup 1 sleep 0.3
  echo "sizes while dragging by $dx,$dy: $(uniq "$work/sizes" | tr '\n' ' ')"
  [ $red = yes ] || { echo "FAIL: the grip never showed that jalv refused the size"; return 1; }
  # Back at jalv's size once, and kept there.
  awk -v area="${pw}x${ph}" '$1 != area {other = 1; if (back) bad = 1} $1 == area && other {back = 1}
    END {exit !(back && !bad)}' "$work/sizes" ||
    { echo "FAIL: the editor was not put back at ${pw}x${ph} once, and kept there, while dragging by $dx,$dy"; return 1; }
}

check drag_grip 300 158 jalv_qt5_grown
check check_fits "after growing"
check drag_grip -420 -221 jalv_qt5_shrunk
check check_fits "after shrinking"

jalv_finish "in jalv.qt5 the editor keeps the area jalv shows, its grip in reach and showing each refusal"
