# shellcheck shell=bash
# Sourced by the shell tests that drive a window: a private Xvfb.
#
#   start_private_xvfb LOG   0 with DISPLAY exported, display and xvfb_pid
#                            set; 1 when ten displays all failed (the last
#                            server's output is in LOG)
#
# The display number comes from this shell's process id, the next is tried
# when it is busy, and the server counts once a client gets through and the
# display's lock names it. Servers that all reach for the lowest free
# display (-displayfd) can, under load, both believe they hold it; and two
# process ids can still give one number, when the socket that answers is
# the other test's while ours is about to find the display taken.
start_private_xvfb() {
  local attempt
  for attempt in 0 1 2 3 4 5 6 7 8 9; do
    display=$((200 + ($$ * 7 + attempt * 101) % 30000))
    # -noreset: by default the server resets when its last client goes,
    # and a program that connects in that moment gets "Can't open display"
    # (each xdotool or import run is a client that comes and goes).
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$1" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 2000); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      if DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1 &&
        [ "$(tr -d ' \n' <"/tmp/.X$display-lock" 2>/dev/null)" = "$xvfb_pid" ]; then
        export DISPLAY=":$display"
        return 0
      fi
      sleep 0.01
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  return 1
}
