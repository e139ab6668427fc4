#!/usr/bin/env bash
# The command-line installer's driver step under a Wine prefix of its own
# that reports a given Windows version and bitness, so that each route of
# the driver step meets the Windows it was made for:
#   installed  the INF is installed into C:/windows/inf (Windows before 10,
#              a program of the system's own bitness);
#   system     Windows 10 and later: served by the system's own driver,
#              nothing is installed;
#   needs64    a 32-bit program on 64-bit Windows before 10 (WoW64): it is
#              pointed to the 64-bit program, nothing is installed.
# Each program's dry run comes first and must foresee the same route and
# exit status; and each names itself as its file is named.
#
#   driver_versions_test.sh ROOT win32|win64 VERSION LINUX_BUILD EXE=ROUTE...
set -euo pipefail
root="$1"
arch="$2"
version="$3"
linux="$4"
shift 4
here="$(cd "$(dirname "$0")" && pwd)"
fail() {
  echo "driver_versions_test ($arch $version): $*" >&2
  exit 1
}

export WINEARCH="$arch"
bash "$here/make_prefix.sh" "$root" "$version"
export WINEPREFIX="$root/prefix" HOME="$root/home"
. "$here/wine_server.sh"
keep_wineserver
# The prefix is removed when the test passes, kept for inspection when not.
trap 'remove_on_pass $? "$root"' EXIT
reported="$(wine reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentVersion 2>/dev/null | tr -d '\r' | awk '$1 == "CurrentVersion" { print $3 }')"
echo "prefix: $arch, $version, CurrentVersion $reported"

target="$WINEPREFIX/drive_c/drv/arduino-0022"
"$linux/tools/arduino_fixture/make-arduino-fixture" "$target" 0022 >/dev/null
store="$WINEPREFIX/drive_c/windows/inf/cdc_acm_class.inf"
for pair in "$@"; do
  exe="${pair%=*}"
  route="${pair##*=}"
  name="$(basename "$exe")"
  rm -f "$store"
  # The program calls itself by its own name (tavrinkit-install64 for the
  # 64-bit one).
  own="$(basename "$exe" .exe)"
  said="$(wine "$exe" --version 2>&1 | tr -d '\r')"
  [ "$said" = "$own 1.04" ] || fail "$name --version says \"$said\""
  wine "$exe" --help 2>&1 | tr -d '\r' | grep -q "^Usage: $own --dir FOLDER" ||
    fail "$name --help does not name $own"
  # The dry run first: what the driver step would do, from the same check,
  # with the real run's status; nothing installed.
  status=0
  wine "$exe" --dir 'C:/drv/arduino-0022' --driver install --dry-run >"$root/out.log" \
    2>"$root/err.log" || status=$?
  out="$(tr -d '\r' <"$root/out.log")"
  err="$(tr -d '\r' <"$root/err.log")"
  [ ! -e "$store" ] || fail "$name: the dry run installed the INF"
  case "$route" in
    installed)
      [ "$status" -eq 0 ] || fail "$name: dry run exit $status: $err"
      grep -qx "driver: would install the USB Serial driver (1 INF file)" <<<"$out" ||
        fail "$name: the dry run does not say it would install: $out"
      ;;
    system)
      [ "$status" -eq 0 ] || fail "$name: dry run exit $status: $err"
      grep -qx "driver: nothing to install" <<<"$out" || fail "$name: dry run: $out"
      ;;
    needs64)
      [ "$status" -eq 3 ] || fail "$name: dry run exit $status, not 3 as the real run"
      grep -q "Close this installer and run tavrinkit-install64.exe" <<<"$err" ||
        fail "$name: the dry run does not point to the 64-bit program: $err"
      ;;
  esac
  status=0
  wine "$exe" --dir 'C:/drv/arduino-0022' --driver install >"$root/out.log" 2>"$root/err.log" ||
    status=$?
  out="$(tr -d '\r' <"$root/out.log")"
  err="$(tr -d '\r' <"$root/err.log")"
  case "$route" in
    installed)
      [ "$status" -eq 0 ] || fail "$name: exit $status: $err"
      grep -qx "USB Serial driver is installed." <<<"$out" || fail "$name: no installed line: $out"
      [ -f "$store" ] || fail "$name: the INF is not in C:/windows/inf"
      ;;
    system)
      [ "$status" -eq 0 ] || fail "$name: exit $status: $err"
      grep -q "Windows 10 and later come with their own USB serial driver" <<<"$out" ||
        fail "$name: not served by the system's driver: $out"
      [ ! -e "$store" ] || fail "$name: an INF was installed where none is needed"
      ;;
    needs64)
      [ "$status" -eq 3 ] || fail "$name: exit $status, not 3 (a failed driver step)"
      grep -q "only a 64-bit program may install a driver. Close this installer and run tavrinkit-install64.exe" <<<"$err" ||
        fail "$name: not pointed to the 64-bit program: $err"
      [ ! -e "$store" ] || fail "$name: an INF was installed under WoW64"
      ;;
    *) fail "unknown route $route" ;;
  esac
  echo "$name: $route"
done
