#!/bin/bash
# Process CPU of jalv.gtk3 running the LV2 bundle with a tone playing through
# it (JACK dummy driver, 512 frames at 48 kHz), once with the plug-in's own
# editor and once with jalv's generic controls, and once with the editor and
# silence. Each figure is jalv's user+system CPU over SECONDS of wall time,
# as a percentage of one core.
# usage: bench/effect/jalv_cpu.sh BUNDLE_DIR [SECONDS]
# The tone is jack_simple_client's sine (JACK's example clients), fed to
# both inputs. Every JACK client here has a name of the session's own.
set -u
bundle="$(readlink -f "$1")"
seconds="${2:-10}"
. "$(dirname "$0")/../../tests/support/host_session.sh"
session_require lv2.txt jalv.gtk3 Xvfb jackd jack_wait jack_lsp jack_connect jack_simple_client lv2ls xdotool
work="$session_work"
mkdir -p "$work/lv2" "$work/home" "$work/run"; chmod 700 "$work/run"
ln -s "$bundle" "$work/lv2/"
export LV2_PATH="$work/lv2:/usr/lib/lv2" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
uri="$(lv2ls | grep '/564C5444#stereo$' | head -n 1)"
[ -n "$uri" ] || { echo "FAIL: no plug-in in $bundle"; exit 1; }
session_start_xvfb 1600x1000
session_start_jack velto-cpu
ticks=$(getconf CLK_TCK)
cpu_of() { awk '{print $14 + $15}' "/proc/$1/stat"; }

jalv="$(session_jack_name jalv)" tone="$(session_jack_name tone)"
# jack_connect names its client after the name it is called by.
connect() {
  (exec -a "$(session_jack_name connect)" jack_connect "$1" "$2") > "$work/connect.out" 2>&1 && return
  echo "FAIL: $1 could not be connected to $2"
  echo "--- jack_connect's output"; cat "$work/connect.out"
  echo "--- the tone's output"; cat "$work/tone.out"
  echo "--- jalv's output"; cat "$work/jalv.out"
  session_logs
  kill "$tone_pid" 2> /dev/null
  exit 1
}

tone_pid=
run_case() {  # label, tone(0/1), jalv options...
  local label="$1" tone_on="$2"; shift 2
  jalv.gtk3 --jack-name "$jalv" --exact-jack-name "$@" "$uri" > "$work/jalv.out" 2>&1 &
  local pid=$!
  session_host_pid=$pid
  for _ in $(seq 200); do xdotool search --name '^Velto-Tube-Demo$' > /dev/null 2>&1 && break; sleep 0.1; done
  sleep 2
  if [ "$tone_on" = 1 ]; then
    jack_simple_client "$tone" > "$work/tone.out" 2>&1 &
    tone_pid=$!
    sleep 1
    connect "$tone:output1" "$jalv:input_23"
    connect "$tone:output2" "$jalv:input_24"
    sleep 1
  fi
  local a b
  a=$(cpu_of $pid); sleep "$seconds"; b=$(cpu_of $pid)
  awk -v a="$a" -v b="$b" -v t="$ticks" -v s="$seconds" -v l="$label" 'BEGIN {printf "%-40s %6.2f %% of one core\n", l, 100 * (b - a) / t / s}'
  [ -n "$tone_pid" ] && kill "$tone_pid" 2> /dev/null; tone_pid=
  kill -TERM $pid; wait $pid 2> /dev/null; session_host_pid=
  sleep 1
}
echo "load: $(uptime)"
run_case "jalv.gtk3, editor, tone playing" 1
run_case "jalv.gtk3, generic controls, tone playing" 1 -g
run_case "jalv.gtk3, editor, silence" 0
