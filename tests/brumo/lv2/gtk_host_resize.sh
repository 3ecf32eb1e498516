#!/bin/bash
# The LV2 editor's size in the hosts that embed it through suil's Gtk
# wrappers, which size their socket from the editor window's size hints:
# - suil_gtk2_host, which embeds it as Ardour does (lilv instance, suil's
#   x11-in-gtk2 wrapper, a Gtk2 window that takes the size its contents ask);
# - Debian's jalv.gtk3 (suil's x11-in-gtk3 wrapper), on a JACK server with
#   the dummy driver.
# Under a private Xvfb, with or without a window manager (openbox), all the
# script's own and stopped by their process ids.
#
# The checks:
# - the editor opens at 1200 x 632 and still has that size, and so has the
#   area the host shows it in, once its check of the host's size is over;
# - the grip, dragged with XTest, takes the editor through all six sizes,
#   larger, then smaller, then back: after each drag the editor, the area the
#   host shows and the host's window have followed (the editor fills the
#   area, inside the window), they keep that size past the editor's check,
#   and the grip never shows a refusal;
# - with VELTO_BUSY_SHIM (the busy_main_thread library, preloaded into the
#   host), one more drag while the host's UI thread is busy: the editor ends
#   filling the host's area, at the old size or the new one, and the host
#   follows the next two drags;
# - the host quits on SIGTERM with status 0.
# Pictures of the host's window at the largest and the smallest size go to
# OUT_DIR/NAME-largest.png and NAME-smallest.png.
# usage: gtk_host_resize.sh HOST BUNDLE_DIR OUT_DIR NAME [openbox]
#   HOST: the path of suil_gtk2_host, or jalv.gtk3
set -u
host="$1"
bundle="$(readlink -f "$2")"
out="$3"
name="$4"
wm="${5:-}"
. "$(dirname "$0")/../../support/host_session.sh"
. "$(dirname "$0")/jalv_session.sh"
session_require lv2.txt "$host" Xvfb xdotool xwininfo xprop import lv2ls
[ -n "$wm" ] && session_require platform.txt openbox
[ "$host" = jalv.gtk3 ] && session_require lv2.txt jackd jack_wait
work="$session_work"
mkdir -p "$out"

session_start_xvfb 2560x1600
[ -n "$wm" ] && session_start_wm
[ "$host" = jalv.gtk3 ] && session_start_jack "velto-$name"

host_preload="${VELTO_BUSY_SHIM:-}" jalv_start "$host"
parent="$(xwininfo -children -id "$editor" | awk '/Parent window id:/ {print $4}')"
echo "$host shows the editor $editor in $parent${wm:+, under $wm}"
status=0

# Longer than the editor gives its host to follow a resize of its own.
past_check() { sleep 1; }

# The editor, the area the host shows it in and the host's window after a
# drag: the editor at SIZE, filling the area, inside the window, the grip
# never red.
check_size() {
  local what="$1" want="$2" ew eh ex ey aw ah tw th tx ty
  read -r ew eh ex ey < <(geometry "$editor")
  read -r aw ah _ < <(geometry "$parent")
  read -r tw th tx ty < <(geometry "$top")
  echo "$what: editor ${ew}x${eh}, host's area ${aw}x${ah}, host's window ${tw}x${th}"
  local ok=0
  [ "${ew}x${eh}" = "$want" ] || { echo "FAIL: $what: the editor is ${ew}x${eh}, not $want"; ok=1; }
  [ "${aw}x${ah}" = "${ew}x${eh}" ] ||
    { echo "FAIL: $what: the editor is ${ew}x${eh} in an area of ${aw}x${ah}"; ok=1; }
  [ "$ex" -ge "$tx" ] && [ "$ey" -ge "$ty" ] && [ $((ex + ew)) -le $((tx + tw)) ] && [ $((ey + eh)) -le $((ty + th)) ] ||
    { echo "FAIL: $what: the editor reaches outside the host's window"; ok=1; }
  return $ok
}

past_check
check_size "opened" 1200x632 || status=1

# Drags the grip by DX, DY in ten steps and lets go; the editor must reach
# SIZE, and keep it, unrefused, past its check.
drag_grip() {
  local dx=$1 dy=$2 want=$3 ew eh
  read -r ew eh _ < <(geometry "$editor")
  xdotool mousemove --window "$editor" $((ew - 8)) $((eh - 8)) sleep 0.3 mousedown 1 sleep 0.1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$editor" $((ew - 8 + dx * s / 10)) $((eh - 8 + dy * s / 10)) sleep 0.05
  done
  xdotool mouseup 1
  reached() { [ "$(geometry "$editor" | awk '{print $1 "x" $2}')" = "$want" ]; }
  wait_for 5 reached
  past_check
  local ok=0
  grip_red && { echo "FAIL: the grip shows a refusal after the drag to $want"; ok=1; }
  check_size "dragged by $dx,$dy" "$want" || ok=1
  return $ok
}

# 1200x632 -> 1500x790 -> 1800x948 -> 1020x537 -> 900x474 -> 780x411 -> 1200x632
drag_grip 300 158 1500x790 || status=1
drag_grip 300 158 1800x948 || status=1
import -window "$top" "$out/$name-largest.png"
drag_grip -780 -411 1020x537 || status=1
drag_grip -120 -63 900x474 || status=1
drag_grip -120 -63 780x411 || status=1
import -window "$top" "$out/$name-smallest.png"
drag_grip 420 221 1200x632 || status=1

# The host's UI thread busy through one drag (SIGUSR1 to the preloaded
# busy_main_thread library: three seconds): the editor is put back at the
# host's size unless the host follows late once it runs again; either way
# the editor fills the host's area, and the host follows the next drags.
if [ -n "${VELTO_BUSY_SHIM:-}" ]; then
  read -r ew eh _ < <(geometry "$editor")
  kill -USR1 "$jalv_pid"
  xdotool mousemove --window "$editor" $((ew - 8)) $((eh - 8)) mousedown 1 sleep 0.1
  for s in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$editor" $((ew - 8 + 30 * s)) $((eh - 8 + 16 * s)) sleep 0.05
  done
  xdotool mouseup 1
  sleep 3
  past_check
  # A host seen to follow late is given up to 3 s from then on.
  past_check() { sleep 3.2; }
  read -r ew eh _ < <(geometry "$editor")
  case "${ew}x${eh}" in
    1200x632) check_size "dragged while the host was busy (put back)" 1200x632 || status=1
      drag_grip 300 158 1500x790 || status=1
      drag_grip -300 -158 1200x632 || status=1 ;;
    1500x790) check_size "dragged while the host was busy (followed late)" 1500x790 || status=1
      drag_grip -300 -158 1200x632 || status=1
      drag_grip 300 158 1500x790 || status=1 ;;
    *) echo "FAIL: dragged while the host was busy: the editor is ${ew}x${eh}"; status=1 ;;
  esac
fi
jalv_finish "in $host${wm:+ under $wm} the editor opened at 1200x632, followed its grip through all six sizes, and through a drag while the host was busy"
