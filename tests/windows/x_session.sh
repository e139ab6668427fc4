# Sourced by the window tests under Wine: a private Xvfb and the wizard in
# it. The caller defines fail().
. "$(dirname "${BASH_SOURCE[0]}")/wine_server.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../support/private_xvfb.sh"
#
#   start_xvfb                  DISPLAY set to a new private server
#   end_x_session               the wizard, Wine's server and Xvfb ended
#                               (keep_wineserver: wine_server.sh)
#   start_wizard EXE LOG        wine_pid; 0 and wid once its window shows,
#                               1 when the program ended first
#   region X Y W H              a checksum of the window's pixels there
#   wait_change SUM X Y W H WHAT   until the region differs from SUM and
#                               holds still
#   drawn X Y W H               whether the region holds a drawn widget
#   click X Y                   a click in the window
#   in_time                     whether the wait begun by wait_begin may go
#                               on (TK_WINE_WAIT seconds, default 180)
#   check_wizard WHAT           fails at once when the wizard has ended, or
#                               when the install run of the folder whose
#                               run log $run_log names has failed

# Deadlines are wall-clock and generous: on two cores shared with a dozen
# other Wine tests, a first start in a fresh prefix has taken over 30 s.
# One that passes never waits them out, and a wait ends early, with the
# program's last output, once there is nothing more to wait for.
wait_begin() { wait_end=$((SECONDS + ${TK_WINE_WAIT:-180})); }
in_time() { [ "$SECONDS" -lt "$wait_end" ]; }

start_xvfb() { start_private_xvfb /dev/null || fail "Xvfb gave no display"; }

end_x_session() {
  [ -n "${wine_pid:-}" ] && kill "$wine_pid" 2>/dev/null || true
  end_wineserver
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

start_wizard() {
  wine "$1" >"$2" 2>&1 &
  wine_pid=$!
  wine_log="$2"
  wid=""
  local started=$SECONDS
  wait_begin
  while in_time; do
    wid="$(xdotool search --onlyvisible --name '^Tavrinkit 1.04 Installer$' 2>/dev/null | head -1 || true)"
    if [ -n "$wid" ]; then
      echo "the window showed after $((SECONDS - started)) s"
      return 0
    fi
    kill -0 "$wine_pid" 2>/dev/null || return 1
    sleep 0.05
  done
  fail "no window within ${TK_WINE_WAIT:-180} s; the program wrote: $(tail -5 "$2")"
}

# The wizard prints nothing when a run fails: it shows "ERROR !!!" on the
# copy page after rolling the run back, and its run log
# (FOLDER/.tavrinkit/last-run.log) ends in the failed entry and the
# rollback.
check_wizard() {
  local status=0
  if ! kill -0 "$wine_pid" 2>/dev/null; then
    wait "$wine_pid" 2>/dev/null || status=$?
    fail "the wizard ended (status $status) while waiting for $1; it wrote: $(tail -5 "$wine_log" | tr -d '\r')"
  fi
  if [ -n "${run_log:-}" ] &&
    grep -qE ': failed: |^rolled back|^rollback incomplete|^not recorded' "$run_log" 2>/dev/null; then
    fail "the install run failed while waiting for $1 (the copy page shows ERROR !!!); its log ends: $(tail -5 "$run_log" | tr -d '\r')"
  fi
}

# A checksum of the window's pixels in x,y,w,h.
region() { import -window "$wid" -crop "$3x$4+$1+$2" +repage rgb:- 2>/dev/null | cksum; }
# Waits until the region differs from the given checksum and then holds
# still for two samples in a row.
wait_change() {
  local before="$1" x="$2" y="$3" w="$4" h="$5" what="$6" last="" now
  wait_begin
  while in_time; do
    now="$(region "$x" "$y" "$w" "$h")"
    if [ "$now" != "$before" ] && [ "$now" = "$last" ]; then
      return 0
    fi
    last="$now"
    check_wizard "$what"
    sleep 0.1
  done
  fail "timed out waiting for $what; the program wrote: $(tail -5 "$wine_log" | tr -d '\r')"
}
# Whether a region holds more than one colour (a drawn widget, not a plain
# background).
drawn() {
  local sd
  sd="$(import -window "$wid" -crop "$3x$4+$1+$2" +repage miff:- 2>/dev/null |
    /usr/bin/convert - -colorspace gray -format '%[fx:standard_deviation]' info:)"
  awk -v s="$sd" 'BEGIN { exit !(s > 0.01) }'
}
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
