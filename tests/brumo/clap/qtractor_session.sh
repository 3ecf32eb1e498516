#!/bin/bash
# A real CLAP host runs the plug-in: Debian's qtractor opens a session with the
# plug-in on an audio track, under its own Xvfb and a JACK server on the dummy
# driver (nothing reaches a sound card). Without an ALSA sequencer qtractor
# says its engine could not start; it still instantiates the session's
# plug-ins. The check: qtractor is still running once the session has loaded,
# the plug-in's library is loaded into it, and qtractor printed none of its
# errors for a plug-in it could not create or initialise. qtractor is ended
# with SIGKILL: in this engine-less state its own shutdown is not what we
# test.
# usage: qtractor_session.sh PATH/TO/plugin.clap
set -u
lib="$(readlink -f "$1")"
for tool in qtractor Xvfb jackd xdotool; do
  command -v "$tool" > /dev/null || { echo "FAIL: $tool is missing (scripts/deps/clap.txt)"; exit 1; }
done
work="$(mktemp -d)"
xvfb_pid= jack_pid= qtr_pid=
cleanup() {
  # Only the processes this script started, by their ids.
  [ -n "$qtr_pid" ] && kill -9 "$qtr_pid" 2> /dev/null
  [ -n "$jack_pid" ] && kill "$jack_pid" 2> /dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# qtractor keeps its settings under HOME: give it a fresh one that logs its
# messages to a file and neither scans plug-in folders nor opens editors.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME/.config/rncbc.org" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log="$work/messages.log"
cat > "$HOME/.config/rncbc.org/Qtractor.conf" << CONF
[Options]
Display\\StdoutCapture=false
Logging\\MessagesLog=true
Logging\\MessagesLogPath=$log
[Plugins]
DummyPluginScan=false
OpenEditor=false
CONF

session="$work/velto.qtr"
cat > "$session" << QTR
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session version="0.9.31" name="velto">
 <properties>
  <directory>$work</directory>
  <sample-rate>48000</sample-rate>
 </properties>
 <tracks>
  <track name="Velto" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <plugins>
    <plugin type="CLAP">
     <filename>$lib</filename>
     <index>0</index>
     <label>norvika.Velto-Tube-Demo</label>
     <activated>1</activated>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
QTR

# Xvfb picks a free display and tells us which.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

export JACK_DEFAULT_SERVER="velto-qtractor-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 50); do grep -q "JACK server starting" "$work/jackd.log" 2> /dev/null && break; sleep 0.1; done  # then a moment to listen
sleep 1

qtractor "$session" > "$work/qtractor.out" 2>&1 &
qtr_pid=$!

# Wait for the session to open, answering qtractor's engine warning box.
loaded=0
for _ in $(seq 600); do  # up to a minute on a loaded machine
  kill -0 "$qtr_pid" 2> /dev/null || break
  for w in $(xdotool search --name '^Error' 2> /dev/null); do xdotool key --window "$w" Return 2> /dev/null; done
  if grep -q 'Open session:' "$log" 2> /dev/null; then loaded=1; break; fi
  sleep 0.1
done
fail=0
[ $loaded -eq 1 ] && sleep 2  # the plug-in is created and initialised by now
echo "--- qtractor's messages"
cat "$log" 2> /dev/null
echo "--- qtractor's output"
grep -v '^Jack:' "$work/qtractor.out"
echo "---"
if ! kill -0 "$qtr_pid" 2> /dev/null; then
  wait "$qtr_pid"
  echo "FAIL: qtractor ended (status $?) while opening the session"
  exit 1
fi
[ $loaded -eq 1 ] || { echo "FAIL: the session did not open"; fail=1; }
grep -q "$lib" "/proc/$qtr_pid/maps" || { echo "FAIL: the plug-in is not loaded in qtractor"; fail=1; }
grep -q 'qtractorClap.*\*\*\*' "$work/qtractor.out" && { echo "FAIL: qtractor could not create or initialise the plug-in"; fail=1; }
[ $fail -eq 0 ] && echo "ok: qtractor is running with the session loaded and Velto-Tube-Demo instantiated on its track"
exit $fail
