#!/bin/bash
# Checks a shared library that a host loads:
#  - it needs no library other than libX11, libm, libgcc_s and libc;
#  - loading it runs no code of ours: .init_array holds only the toolchain's
#    own frame_dummy entry (one pointer), and there is no .ctors section;
#  - it exports exactly the entry points named after the path. A versioned
#    entry point is named with its default version (clap_entry@@CLAPABI_1.0);
#    the version node's own absolute symbol is not counted as an export.
# usage: check_plugin.sh LIBRARY SYMBOL[@@VERSION]...
set -u
lib="$1"; shift
fail=0
allowed="libX11.so.6 libm.so.6 libgcc_s.so.1 libc.so.6"
for needed in $(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case " $allowed " in
    *" $needed "*) ;;
    *) echo "FAIL: $lib needs $needed"; fail=1 ;;
  esac
done
init_size=$(readelf -SW "$lib" | awk '$2==".init_array" {print $6}')
if [ -n "$init_size" ] && [ $((16#$init_size)) -gt 8 ]; then
  echo "FAIL: $lib has $((16#$init_size / 8)) .init_array entries (a global constructor)"; fail=1
fi
if readelf -SW "$lib" | grep -q '\.ctors'; then
  echo "FAIL: $lib has a .ctors section"; fail=1
fi
exports=$(nm -D --defined-only "$lib" | awk '
  { type[NR] = $2; name[NR] = $3; n = split($3, part, "@@"); if (n == 2) node[part[2]] = 1 }
  END { for (i = 1; i <= NR; ++i) if (!(type[i] == "A" && name[i] in node)) print name[i] }' |
  sort | tr '\n' ' ')
wanted=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
if [ "$exports" != "$wanted" ]; then
  echo "FAIL: $lib exports [$exports], expected [$wanted]"; fail=1
fi
[ $fail -eq 0 ] && echo "ok: $lib"
exit $fail
