#!/usr/bin/env bash
# One installation through the real wizard, driven as a person would drive
# it: a private Xvfb, a throwaway home folder whose Documents folder holds a
# stand-in Arduino 0022 folder, the driver layer pointed at a throwaway
# system folder, and xdotool clicks at the buttons' window coordinates.
#
#   welcome -> driver page (Next installs the driver) -> folder page (a
#   double click on the Arduino folder; Next becomes active) -> library page
#   (two libraries checked) -> copy page -> Install -> finished page -> Done
#
# Then it checks the driver in the system folder and the installed tree,
# file by file and byte by byte (archives member by member), against the
# command-line installer's install of a fresh copy with the same libraries.
# Last, the entry the install wrote in the list of programs: its command,
# read from the hive of our layer, starts the copy of the wizard kept in
# the folder, whose maintenance page (Uninstall, then Done) gives the
# folder back as it was but for a file changed since, and takes the entry
# out.
# It takes a picture of every page on the way: page1-welcome.png ...
# page6-finished.png, into SHOT_DIR (argument or $TK_SCREENSHOT_DIR) when
# one is given. Every step waits on evidence: the window mapped, the
# window's picture changing and then holding still, files appearing.
#
# The home folder's path shows on the folder page; $TK_E2E_HOME names a
# short fixed one for pictures meant for people; it must not exist yet, and
# it is removed again at the end.
#
# Usage: wizard_e2e.sh WIZARD FIXTURE_MAKER CLI [SHOT_DIR]
set -euo pipefail

wizard=$1
maker=$2
cli=$3
shots=${4:-${TK_SCREENSHOT_DIR:-}}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrinkit-e2e.XXXXXX")
xvfb_pid=""
app_pid=""
made_home=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
  if [ -n "$made_home" ]; then rm -rf "$made_home"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$work/app.log" ] && sed 's/^/  wizard: /' "$work/app.log" >&2
  exit 1
}
if [ -n "$shots" ]; then
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
fi

# ---- the world the wizard sees ----
if [ -n "${TK_E2E_HOME:-}" ]; then
  [ ! -e "$TK_E2E_HOME" ] || fail "TK_E2E_HOME $TK_E2E_HOME exists already"
  mkdir -p "$TK_E2E_HOME"
  made_home=$TK_E2E_HOME
fi
export HOME=${TK_E2E_HOME:-$work/home} TMPDIR=$work/tmp TAVRINKIT_SYSTEM_DIR=$work/system/
export TAVRINKIT_REGISTRY_DIR=$work/registry/
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME XDG_DATA_HOME
mkdir -p "$HOME/Documents" "$TMPDIR" "$TAVRINKIT_SYSTEM_DIR"
arduino=$HOME/Documents/arduino-0022
"$maker" "$arduino" 0022 >/dev/null
"$maker" "$work/fresh" 0022 >/dev/null
# The folder as it was, byte for byte: a copy, since another fixture's
# archive holds the time it was made, in steps of two seconds.
cp -a "$arduino" "$work/pristine"

# ---- a private X server on a display number of our own ----
. "$(dirname "$0")/../support/private_xvfb.sh"
start_private_xvfb "$work/xvfb.log" || fail "Xvfb gave no display: $(cat "$work/xvfb.log")"

"$wizard" >"$work/app.log" 2>&1 &
app_pid=$!

# poll SECONDS COMMAND...: runs COMMAND every 20 ms until it succeeds (0) or
# that much wall-clock time is up (1). The wizard ending on its own is a
# failure, and so is a failed install run, which the wizard shows as
# "ERROR !!!" on the copy page and records in the folder's run log (it
# prints nothing): neither is waited out. The limits are generous: the
# machine may be shared with other tests, and a passing run never waits
# them out.
run_log=$arduino/.tavrinkit/last-run.log
poll() {
  local end=$((SECONDS + $1)) status=0
  shift
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" && return 0
    if ! kill -0 "$app_pid" 2>/dev/null; then
      wait "$app_pid" || status=$?
      app_pid=""
      fail "the wizard ended early (status $status)"
    fi
    if grep -qE ': failed: |^rolled back|^rollback incomplete|^not recorded' "$run_log" 2>/dev/null; then
      fail "the install run failed (the copy page shows ERROR !!!); its log ends: $(tail -5 "$run_log")"
    fi
    sleep 0.02
  done
  return 1
}

title='Tavrinkit 1.04 Installer'
find_window() {
  wid=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -1)
  [ -n "$wid" ]
}
poll 120 find_window || fail "no wizard window appeared"

# picture [CROP]: captures the window into snap.png and prints a checksum of
# its pixels (of the CROP region, WxH+X+Y, when given). Pixels, not the PNG
# file, since the file carries the time it was written.
picture() {
  /usr/bin/import -window "$wid" "$work/snap.png" 2>/dev/null || return 1
  if [ -n "${1:-}" ]; then
    /usr/bin/convert "$work/snap.png" -crop "$1" +repage -depth 8 rgb:- | md5sum | cut -c1-32
  else
    /usr/bin/convert "$work/snap.png" -depth 8 rgb:- | md5sum | cut -c1-32
  fi
}

# settle OLD [CROP]: waits until the picture (or its CROP region) differs from
# OLD, then until the whole window reads the same twice in a row. Sets
# $now to the settled whole-window checksum and $head to the page title's.
head_crop=400x60+0+0
settle() {
  local old=$1 crop=${2:-} prev="" sum
  changed() { sum=$(picture "$crop") && [ "$sum" != "$old" ]; }
  poll 120 changed || return 1
  still() {
    sum=$(picture) || return 1
    [ "$sum" = "$prev" ] && return 0
    prev=$sum
    return 1
  }
  poll 60 still || return 1
  now=$sum
  head=$(picture "$head_crop")
}

shot() {
  if [ -n "$shots" ]; then
    cp "$work/snap.png" "$shots/$1"
    echo "screenshot: $shots/$1"
  fi
}

# Buttons, in window coordinates: the footer slots are 90 x 26 at y 323
# (Back x 160, Next / Install x 260, Cancel / Done x 390).
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }
next_x=305
done_x=435
footer_y=336

# ---- welcome ----
settle "" || fail "the welcome page never held still"
shot page1-welcome.png

# ---- driver page: the check stages the INF files, then offers Next ----
welcome_head=$head
click "$next_x" "$footer_y"
staged() { find "$TMPDIR" -name '*.inf' | grep -q .; }
poll 120 staged || fail "the driver check staged no INF file"
settle "$welcome_head" "$head_crop" || fail "the driver page did not appear"
shot page2-driver.png

# Next installs the driver into the system folder and goes on.
driver_head=$head
click "$next_x" "$footer_y"
installed() { find "$TAVRINKIT_SYSTEM_DIR" -name '*.inf' | grep -q .; }
poll 60 installed || fail "Next on the driver page installed no driver"
settle "$driver_head" "$head_crop" || fail "the folder page did not appear"

# ---- folder page: the list shows ../ and arduino-0022/; a double click on
# the second line enters the folder, which recognition accepts ----
folder_before=$now
xdotool mousemove --window "$wid" 80 141 click --repeat 2 --delay 80 1
settle "$folder_before" || fail "the double click in the folder list changed nothing"
shot page3-folder.png

# ---- library page: check the second and the fourth library ----
folder_head=$head
click "$next_x" "$footer_y"
settle "$folder_head" "$head_crop" ||
  fail "Next on the folder page did nothing: the folder was not recognised"
# The list's rows are 16 pixels apart from y 110; the check box is at x 27.
for row in 2 4; do
  before=$now
  click 27 $((110 + (row - 1) * 16))
  settle "$before" || fail "checking library $row changed nothing"
done
shot page4-libraries.png
mapfile -t libraries < <("$cli" --list-libraries | cut -d' ' -f1)
[ "${#libraries[@]}" -ge 4 ] || fail "fewer than four libraries to choose from"
chosen="${libraries[1]},${libraries[3]}"

# ---- copy page, Install, finished page ----
library_head=$head
click "$next_x" "$footer_y"
settle "$library_head" "$head_crop" || fail "the copy page did not appear"
shot page5-copy.png
copy_head=$head
click "$next_x" "$footer_y"
settle "$copy_head" "$head_crop" || fail "the install run did not reach the finished page"
shot page6-finished.png

# end_of WHAT: Done was clicked; waits for the program's end, status 0.
end_of() {
  local end=$((SECONDS + 60))
  ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  while [ "$SECONDS" -lt "$end" ]; do
    ended && break
    sleep 0.02
  done
  ended || fail "Done did not end the $1"
  wait "$app_pid" || fail "the $1 ended with status $?"
  app_pid=""
}
click "$done_x" "$footer_y"
end_of wizard
[ -z "$(ls -A "$TMPDIR")" ] ||
  fail "the wizard left its staged files behind: $(ls -A "$TMPDIR")"

# ---- what was installed ----
[ "$(find "$TAVRINKIT_SYSTEM_DIR" -name '*.inf' | wc -l)" -ge 1 ] || fail "no driver installed"
TAVRINKIT_REGISTRY_DIR=$work/cli-registry/ "$cli" --dir "$work/fresh" --libraries "$chosen" >"$work/cli.out" ||
  fail "the command-line installer failed: $(cat "$work/cli.out")"
python3 - "$arduino" "$work/fresh" <<'PY' || fail "the wizard installed another tree than the command line"
import os, sys, zipfile

def tree(root):
    files = {}
    for folder, dirs, names in os.walk(root):
        if folder == root and ".tavrinkit" in dirs:
            dirs.remove(".tavrinkit")  # each program's own record of its run
        for d in dirs:
            files[os.path.relpath(os.path.join(folder, d), root) + "/"] = None
        for n in names:
            path = os.path.join(folder, n)
            rel = os.path.relpath(path, root)
            if n.endswith(".jar") and zipfile.is_zipfile(path):
                # an archive's own bytes hold the time it was written
                with zipfile.ZipFile(path) as z:
                    files[rel] = {m: z.read(m) for m in z.namelist()}
            else:
                with open(path, "rb") as f:
                    files[rel] = f.read()
    return files

wizard, cli = tree(sys.argv[1]), tree(sys.argv[2])
bad = sorted(set(wizard) ^ set(cli)) + sorted(
    k for k in set(wizard) & set(cli) if wizard[k] != cli[k])
for k in bad[:20]:
    print("differs:", k, file=sys.stderr)
sys.exit(1 if bad else 0)
PY
for lib in "${libraries[1]}" "${libraries[3]}"; do
  [ -d "$arduino/libraries/$lib" ] || fail "the checked library $lib was not installed"
done
[ ! -d "$arduino/libraries/${libraries[0]}" ] || fail "an unchecked library was installed"
echo "PASS: the wizard installed the driver and $(grep '^Done: ' "$work/cli.out" | cut -c7-)"

# ---- the entry in the list of programs, and its maintenance page ----
# The hive's text (platform.h), its fields escaped as %XX; the command read
# with the rules of Windows' command-line parser.
mapfile -t command < <(python3 - "$TAVRINKIT_REGISTRY_DIR/user.hive" "$arduino" <<'PY'
import os, re, sys
text = open(sys.argv[1], "rb").read().decode("latin-1")
def field(f):
    return "" if f == "%" else re.sub("%([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), f)
values, key = {}, None
for line in text.splitlines():
    parts = line.split(" ")
    if parts[0] == "K":
        key = field(parts[1])
    elif parts[0] == "V" and key.startswith("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrinkit-"):
        values.setdefault(key, {})[field(parts[2])] = field(parts[3]).rstrip("\0")
folder = os.path.realpath(sys.argv[2])
entries = [v for v in values.values() if v.get("InstallLocation") == folder]
if len(entries) != 1 or entries[0].get("DisplayName") != "Tavrinkit 1.04 (%s)" % folder:
    sys.exit("no entry for %s: %r" % (folder, values))
args, arg, quoted, i, line = [], None, False, 0, entries[0]["UninstallString"]
while i < len(line):
    c = line[i]
    if c == "\\":
        n = len(line[i:]) - len(line[i:].lstrip("\\"))
        if i + n < len(line) and line[i + n] == '"':
            arg = (arg or "") + "\\" * (n // 2) + ('"' if n % 2 else "")
            i += n + (1 if n % 2 else 0)
            continue
        arg, i = (arg or "") + "\\" * n, i + n
        continue
    if c == '"':
        quoted, arg = not quoted, arg or ""
    elif c == " " and not quoted:
        if arg is not None:
            args.append(arg)
        arg = None
    else:
        arg = (arg or "") + c
    i += 1
if arg is not None:
    args.append(arg)
print("\n".join(args))
PY
) || fail "the install wrote no entry in the list of programs"
[ "${command[*]:1}" = "--maintain $(realpath "$arduino")" ] ||
  fail "the entry's command is not the kept copy's maintenance: ${command[*]}"
cmp -s "${command[0]}" "$wizard" || fail "the entry runs no copy of the wizard: ${command[0]}"
edited=lib/keywords.txt
# The changed file stays, and its original beside it.
cp -p "$work/pristine/$edited" "$work/pristine/$edited.before-tavrinkit"
printf 'a line of mine\n' >>"$arduino/$edited"
cp "$arduino/$edited" "$work/pristine/$edited"
"${command[@]}" >"$work/app.log" 2>&1 &
app_pid=$!
title='Tavrinkit 1.04 Uninstall'
poll 120 find_window || fail "no maintenance window appeared"
settle "" || fail "the maintenance page never held still"
shot maintenance-1.png
maintenance_head=$now
click "$next_x" "$footer_y"
settle "$maintenance_head" || fail "Uninstall changed nothing on the page"
shot maintenance-2.png
[ ! -e "$arduino/.tavrinkit" ] || fail "Uninstall left the folder's record"
click "$done_x" "$footer_y"
end_of "maintenance page"
diff -r "$work/pristine" "$arduino" >&2 ||
  fail "the uninstall did not give the folder back as it was, with the changed file and its original"
! grep -q 'Uninstall\\Tavrinkit-' "$TAVRINKIT_REGISTRY_DIR/user.hive" ||
  fail "the uninstall left the entry in the list of programs"
echo "PASS: the entry's command uninstalled through the maintenance page"
