# Sourced by the scripts that run the plug-ins in real hosts: a scratch
# folder, a private Xvfb, a window manager on it and a JACK server on the
# dummy driver (nothing reaches a sound card), all the script's own and all
# stopped when it exits, by their process ids, together with the host the
# script started.
#
# After sourcing:
#   session_work            the scratch folder (removed at exit)
#   session_require LIST TOOL...   fail unless every tool is installed
#                           (LIST: the scripts/deps file that brings them)
#   session_start_xvfb WxH  start Xvfb on a display it picks; exports DISPLAY
#   session_start_wm        start openbox on that display, wait until it
#                           manages the screen
#   session_start_jack NAME start jackd under a server name of its own;
#                           exports JACK_DEFAULT_SERVER for the host
#   session_jack_name ROLE  a JACK client name of the session's own, for
#                           each client the script starts (the JACK library
#                           makes a client's socket from its name alone,
#                           whatever the server: two clients of one name
#                           opened at the same moment on two servers break
#                           each other's connection)
#   session_logs            print the servers' logs (after a failure)
#   session_host_pid=PID    the host to end (SIGKILL) at exit, if still there
session_work="$(mktemp -d)"
session_xvfb_pid= session_wm_pid= session_jack_pid= session_host_pid=
session_cleanup() {
  [ -n "$session_host_pid" ] && kill -9 "$session_host_pid" 2> /dev/null
  [ -n "$session_jack_pid" ] && kill "$session_jack_pid" 2> /dev/null
  [ -n "$session_wm_pid" ] && kill "$session_wm_pid" 2> /dev/null
  [ -n "$session_xvfb_pid" ] && kill "$session_xvfb_pid" 2> /dev/null
  wait 2> /dev/null
  rm -rf "$session_work"
}
trap session_cleanup EXIT

session_require() {
  local list="$1" tool
  shift
  for tool in "$@"; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (scripts/deps/$list)"; exit 1; }
  done
}

session_start_xvfb() {
  exec 3> "$session_work/display"
  # -noreset: a server that resets when its last client leaves (an xprop
  # between two steps) refuses whoever connects during the reset.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset > "$session_work/xvfb.log" 2>&1 &
  session_xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$session_work/display" ] && break; sleep 0.1; done
  [ -s "$session_work/display" ] || { echo "FAIL: Xvfb did not start"; session_logs; exit 1; }
  export DISPLAY=":$(cat "$session_work/display")"
}

session_start_wm() {
  mkdir -p "$session_work/wm-home"
  HOME="$session_work/wm-home" openbox --sm-disable > "$session_work/openbox.log" 2>&1 &
  session_wm_pid=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && return 0
    kill -0 "$session_wm_pid" 2> /dev/null || break
    sleep 0.1
  done
  if kill -0 "$session_wm_pid" 2> /dev/null; then
    echo "FAIL: openbox runs on $DISPLAY, but the root window names no window manager"
    xprop -root _NET_SUPPORTING_WM_CHECK 2>&1 | tail -n 3
  else
    echo "FAIL: openbox did not start on $DISPLAY"
  fi
  echo "--- openbox's output (the end)"
  tail -n 20 "$session_work/openbox.log"
  session_logs
  exit 1
}

session_start_jack() {
  export JACK_DEFAULT_SERVER="$1-$$"
  jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$session_work/jackd.log" 2>&1 &
  session_jack_pid=$!
  if ! jack_wait -s "$JACK_DEFAULT_SERVER" -n "$(session_jack_name wait)" -w -t 20 > "$session_work/jack_wait.out" 2>&1; then
    if kill -0 "$session_jack_pid" 2> /dev/null; then
      echo "FAIL: the JACK server $JACK_DEFAULT_SERVER runs, but jack_wait could not reach it"
    else
      echo "FAIL: the JACK server $JACK_DEFAULT_SERVER did not start"
    fi
    # It tries again and again until its time is up: its last try says why.
    echo "--- jack_wait's output (the end)"
    tail -n 6 "$session_work/jack_wait.out"
    session_logs
    exit 1
  fi
}

# Never the server's own name: a server's socket is named the same way.
session_jack_name() { echo "$JACK_DEFAULT_SERVER-$1"; }

session_logs() {
  local log
  for log in jackd xvfb; do
    [ -s "$session_work/$log.log" ] || continue
    echo "--- $log's log"
    cat "$session_work/$log.log"
  done
}
