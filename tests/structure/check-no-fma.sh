#!/bin/bash
# The raster scaling's vector forms must give the bytes of its scalar form, so
# no multiplication and addition may be fused into one rounding: the object
# of pipeline/Raster.cpp in the library must hold no fused multiply-add.
#   check-no-fma.sh LIBRARY
set -u
lib=$1
case $(uname -m) in x86_64) ;; *) echo "skipped: not x86-64"; exit 77 ;; esac
code=$(objdump -d --no-show-raw-insn "$lib" 2>/dev/null | awk '/^In archive|file format/ {keep = 0} /^Raster\.cpp\.o:/ {keep = 1} keep')
if [ -z "$code" ]; then
  echo "FAIL no Raster.cpp.o in $lib"; exit 1
fi
found=$(printf '%s\n' "$code" | grep -E '\svf(n)?m(add|sub|addsub|subadd)[0-9]{3}' | head -5)
if [ -n "$found" ]; then
  echo "FAIL fused multiply-adds in the raster code:"; echo "$found"; exit 1
fi
echo "ok   no fused multiply-add in Raster.cpp.o"
