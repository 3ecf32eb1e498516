#!/bin/bash
# A real CLAP host looks at the plug-in: the scanner that Debian's qtractor
# runs on every plug-in it finds loads the library, creates and initialises an
# instance and reads its ports and parameters. It answers one line per plug-in:
#   CLAP|name|audio in:audio out|midi in:midi out|params in:params out|flags|path|index|id
# usage: qtractor_scan.sh PATH/TO/plugin.clap
set -u
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [ ! -x "$scanner" ]; then
  echo "FAIL: $scanner is missing (Debian package qtractor, scripts/deps/clap.txt)"
  exit 1
fi
lib="$(readlink -f "$1")"
out="$(echo "CLAP:$lib" | QT_QPA_PLATFORM=offscreen timeout 30 "$scanner" 2>&1)"
rc=$?
echo "$out"
if [ $rc -ne 0 ]; then
  echo "FAIL: the scanner exited with $rc"
  exit 1
fi
line="$(echo "$out" | grep '^CLAP|' | head -n 1)"
IFS='|' read -r kind name audio midi params flags path index id <<< "$line"
fail=0
[ "$name" = "Velto-Tube-Demo" ] || { echo "FAIL: name '$name'"; fail=1; }
[ "$audio" = "2:2" ] || { echo "FAIL: audio ports '$audio', expected 2:2"; fail=1; }
[ "$midi" = "0:0" ] || { echo "FAIL: MIDI ports '$midi', expected 0:0"; fail=1; }
[ "${params%%:*}" = "23" ] || { echo "FAIL: parameters '$params', expected 23"; fail=1; }
[ "$path" = "$lib" ] || { echo "FAIL: path '$path'"; fail=1; }
[ $fail -eq 0 ] && echo "ok: qtractor's scanner lists $name with $audio audio channels and ${params%%:*} parameters"
exit $fail
