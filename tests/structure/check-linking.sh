#!/bin/bash
# One platform runtime per process: every library and program of the package
# links libVornikPlatform.so, and none carries platform code of its own.
#   check-linking.sh PLATFORM_LIB FILE...
set -u
platform=$1; shift
status=0
# Functions the platform library defines (its exported interface).
mapfile -t own < <(nm -D --defined-only "$platform" | awk '$2 == "T" {print $3}' | sort -u)
for f in "$@"; do
  if ! readelf -d "$f" | grep -q "NEEDED.*\[libVornikPlatform\.so"; then
    echo "FAIL $f does not link libVornikPlatform.so"; status=1; continue
  fi
  # Any platform function defined in this file too is a second copy.
  dup=$(comm -12 <(printf '%s\n' "${own[@]}") <(nm --defined-only "$f" 2>/dev/null | awk '$2 ~ /[Tt]/ {print $3}' | sort -u) | head -3)
  if [ -n "$dup" ]; then
    echo "FAIL $f defines platform code itself:"; echo "$dup" | c++filt | sed 's/^/    /'; status=1
  else
    echo "ok   $f"
  fi
done
exit $status
