#!/bin/bash
# A real CLAP host runs the plug-in: Debian's qtractor opens a session with the
# plug-in on an audio track, under its own Xvfb and a JACK server on the dummy
# driver (nothing reaches a sound card). qtractor names its JACK client
# "Qtractor" and takes no other name, so ctest runs this test alone
# (RUN_SERIAL). Without an ALSA sequencer qtractor says its engine could not
# start; it still instantiates the session's plug-ins. The check: qtractor is
# still running once the session has loaded, the plug-in's library is loaded
# into it, and qtractor printed none of its errors for a plug-in it could not
# create or initialise. qtractor is ended with SIGKILL: in this engine-less
# state its own shutdown is not what we test.
# With OUT.png, the plug-in's editor is opened too, the way a person opens
# it (a double click on the plug-in in the track's list): qtractor's editor
# window must hold the editor's 1200x632 window, drawn, and a picture of it
# is written to OUT.png.
# usage: qtractor_session.sh PATH/TO/plugin.clap [OUT.png]
set -u
lib="$(readlink -f "$1")"
picture="${2:-}"
. "$(dirname "$0")/../../support/host_session.sh"
session_require clap.txt qtractor Xvfb jackd jack_wait xdotool xwininfo import
work="$session_work"

# qtractor keeps its settings under HOME: give it a fresh one that logs its
# messages to a file and scans no plug-in folders. A double click on a
# plug-in opens its editor only when one is asked for (else qtractor's own
# parameter form).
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
OpenEditor=$([ -n "$picture" ] && echo true || echo false)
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

session_start_xvfb 1280x800
session_start_jack velto-qtractor

qtractor "$session" > "$work/qtractor.out" 2>&1 &
qtr_pid=$!
session_host_pid=$qtr_pid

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
# What qtractor's JACK client and the servers said, when something failed.
explain() {
  echo "--- qtractor's JACK messages"
  grep '^Jack:' "$work/qtractor.out"
  session_logs
}
if ! kill -0 "$qtr_pid" 2> /dev/null; then
  wait "$qtr_pid"
  echo "FAIL: qtractor ended (status $?) while opening the session"
  explain
  exit 1
fi
[ $loaded -eq 1 ] || { echo "FAIL: the session did not open"; fail=1; }
grep -q "$lib" "/proc/$qtr_pid/maps" || { echo "FAIL: the plug-in is not loaded in qtractor"; fail=1; }
grep -q 'qtractorClap.*\*\*\*' "$work/qtractor.out" && { echo "FAIL: qtractor could not create or initialise the plug-in"; fail=1; }
[ $fail -eq 0 ] || explain
[ $fail -eq 0 ] && echo "ok: qtractor is running with the session loaded and Velto-Tube-Demo instantiated on its track"
[ $fail -eq 0 ] && [ -n "$picture" ] || exit $fail

# The track's plug-in list sits below the track's name at the left of the
# track view; a double click on its first entry opens the plug-in's editor.
main="$(xdotool search --name 'velto\.qtr' 2> /dev/null | head -n 1)"
[ -n "$main" ] || { echo "FAIL: qtractor's main window is not found"; exit 1; }
xdotool mousemove --window "$main" 180 180 click --repeat 2 --delay 80 1
editor= frame=
for _ in $(seq 100); do
  frame="$(xdotool search --name '^Velto-Tube-Demo - ' 2> /dev/null | head -n 1)"
  [ -n "$frame" ] && editor="$(xwininfo -tree -id "$frame" | awk '/ 1200x632\+/ && !/Qtractor/ {print $1; exit}')"
  [ -n "$editor" ] && break
  sleep 0.1
done
if [ -z "$editor" ]; then
  mkdir -p "$(dirname "$picture")"
  import -window root "$picture"
  echo "FAIL: qtractor shows no editor window holding the plug-in's 1200x632 editor (screen: $picture)"
  exit 1
fi
drawn=0
for _ in $(seq 100); do
  [ "$(import -window "$editor" -format '%[fx:int(mean*255)]' info: 2> /dev/null)" -gt 40 ] 2> /dev/null && { drawn=1; break; }
  sleep 0.1
done
[ $drawn -eq 1 ] || { echo "FAIL: the editor's window inside qtractor stays dark"; exit 1; }
mkdir -p "$(dirname "$picture")"
import -window "$frame" "$picture" || { echo "FAIL: no picture"; exit 1; }
echo "ok: qtractor shows the plug-in's editor ($editor inside $frame); picture: $picture"
exit 0
