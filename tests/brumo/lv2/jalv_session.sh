# Sourced by the scripts that run the LV2 bundle in one of Debian's jalv
# hosts (or in the Gtk2 test host, which is started the same way), after
# tests/support/host_session.sh, with $bundle and $work set.
#
#   fail MESSAGE            print it, jalv's output and the servers' logs,
#                           end the script
#   wait_for SECONDS COMMAND...   poll COMMAND every 0.1 s
#   jalv_start HOST         the bundle alone on the LV2 path, the plug-in's
#                           URI in $uri, HOST (jalv.gtk3, jalv.qt5 or
#                           suil_gtk2_host) started
#                           on it ($jalv_pid; with $host_preload set, the
#                           host alone preloads that library); then $top is jalv's window and
#                           $editor the editor's 1200x632 window inside it,
#                           mapped and drawn
#   jalv_ended              true once jalv has ended
#   mean WINDOW             the mean grey level (0-255) the window shows
#   geometry WINDOW         "W H X Y": its size and position on the screen
#   grip_red                whether the editor's grip shows a refused resize
#   jalv_finish MESSAGE     SIGTERM to jalv, which must quit cleanly; ends
#                           the script with $status (0: MESSAGE printed)
fail() {
  echo "FAIL: $*"
  echo "--- jalv's output"
  cat "$work/jalv.out" 2> /dev/null
  session_logs
  exit 1
}
wait_for() {
  local tenths=$(($1 * 10)); shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# A child that ended stays a zombie until waited for.
jalv_ended() { [ ! -e "/proc/$jalv_pid" ] || [ "$(awk '{print $3}' "/proc/$jalv_pid/stat" 2> /dev/null)" = Z ]; }
mean() { import -window "$1" -format '%[fx:int(mean*255)]' info: 2> /dev/null; }
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x = $4} /Absolute upper-left Y:/ {y = $4}
    /Width:/ {w = $2} /Height:/ {h = $2} END {print w, h, x, y}'
}
# The grip's corner reddish (red well above green; idle, hovered and dragged
# it is grey, white or yellow).
grip_red() {
  local ew eh rgb
  read -r ew eh _ < <(geometry "$editor")
  rgb="$(import -window "$editor" -crop "16x16+$((ew - 16))+$((eh - 16))" \
    -format '%[fx:int(mean.r*255)] %[fx:int(mean.g*255)]' info: 2> /dev/null)"
  awk -v r="${rgb% *}" -v g="${rgb#* }" 'BEGIN {exit !(r > g + 30)}'
}

jalv_start() {
  # The bundle alone on the LV2 path (its build folder may hold others),
  # then the system's schemas.
  mkdir -p "$work/lv2" "$work/home" "$work/run"
  chmod 700 "$work/run"
  ln -s "$bundle" "$work/lv2/"
  export LV2_PATH="$work/lv2:/usr/lib/lv2" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
  uri="$(lv2ls | grep '/564C5444#stereo$' | head -n 1)"
  [ -n "$uri" ] || fail "lv2ls does not list the plug-in in $bundle"

  # jalv.gtk3 takes a JACK client name of the session's own; Debian's
  # jalv.qt5 reads no options and names its client after the plug-in.
  local name=()
  [ "$1" = jalv.gtk3 ] && name=(--jack-name "$(session_jack_name jalv)" --exact-jack-name)
  env ${host_preload:+LD_PRELOAD="$host_preload"} "$1" "${name[@]}" "$uri" > "$work/jalv.out" 2>&1 &
  jalv_pid=$!
  session_host_pid=$jalv_pid
  # jalv's window, then the editor: the deepest 1200x632 window below it.
  top=
  editor=
  wait_for 30 _jalv_find_top || fail "jalv's window did not appear"
  wait_for 30 _jalv_find_editor || fail "the editor's 1200x632 window did not open inside jalv's window"
  wait_for 20 _jalv_drawn || fail "the editor's window stays dark"
}
_jalv_find_top() {
  jalv_ended && fail "jalv ended before its window appeared"
  top="$(xdotool search --name '^Velto-Tube-Demo$' 2> /dev/null | head -n 1)"
  [ -n "$top" ]
}
_jalv_find_editor() {
  jalv_ended && fail "jalv ended while opening the editor"
  editor="$(xwininfo -tree -id "$top" | awk '/ 1200x632\+/ {id = $1} END {print id}')"
  [ -n "$editor" ] && xwininfo -id "$editor" | grep -q 'Map State: IsViewable'
}
_jalv_drawn() { [ "$(mean "$editor")" -gt 40 ]; }

jalv_finish() {
  kill -TERM "$jalv_pid"
  wait_for 10 jalv_ended || fail "jalv did not quit on SIGTERM"
  wait "$jalv_pid"
  local jalv_status=$?
  session_host_pid=
  [ "$jalv_status" -eq 0 ] || { echo "FAIL: jalv ended with status $jalv_status"; status=1; }
  if [ "$status" -ne 0 ]; then
    echo "--- jalv's output"
    cat "$work/jalv.out"
    session_logs
  fi
  [ "$status" -eq 0 ] && echo "ok: $1"
  exit "$status"
}
