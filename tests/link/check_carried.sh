#!/bin/bash
# Checks that a plug-in library carries code that no entry point reaches
# (the FL Studio binding, the macOS window and loaders, the scripting
# support...): each named function (demangled, as nm -C prints it, up to its
# opening parenthesis) must be defined in the library's own symbol table.
# usage: check_carried.sh LIBRARY FUNCTION...
set -u
lib="$1"; shift
fail=0
defined=$(nm -C --defined-only "$lib" | sed 's/^[0-9a-f]* [A-Za-z] //')
for f in "$@"; do
  if ! grep -qF -- "$f(" <<<"$defined"; then
    echo "FAIL: $lib does not carry $f"; fail=1
  fi
done
[ $fail -eq 0 ] && echo "ok: $lib carries $#"
exit $fail
