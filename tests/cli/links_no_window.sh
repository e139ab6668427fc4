#!/bin/sh
# The core links no window: no library of a module's core and not the
# command-line installer may refer to a toolkit symbol, and the installer
# must load no toolkit or X library.
# Usage: links_no_window.sh PROGRAM CORE_LIBRARY...
set -u
program="$1"
shift
status=0
for lib in "$@"; do
  found=$(nm -C --undefined-only "$lib" 2>/dev/null | grep -E ' (Fl_|fl_|Fl::)' | head -5)
  if [ -n "$found" ]; then
    echo "$(basename "$lib") refers to the toolkit:"
    echo "$found"
    status=1
  fi
done
found=$(nm -C "$program" | grep -E ' (Fl_|fl_|Fl::)' | head -5)
if [ -n "$found" ]; then
  echo "$(basename "$program") holds toolkit code:"
  echo "$found"
  status=1
fi
loaded=$(ldd "$program" | grep -Ei 'fltk|libX11|libXft|fontconfig' || true)
if [ -n "$loaded" ]; then
  echo "$(basename "$program") loads window libraries:"
  echo "$loaded"
  status=1
fi
[ "$status" -eq 0 ] && echo "no window in $(basename "$program") and $# core libraries"
exit "$status"
