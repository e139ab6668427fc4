#!/usr/bin/env bash
# Checks on the sample payload as it is kept in the repository: the files the
# installer depends on are where the table needs them, with the contents its
# readers expect. One check per call, so CTest reports each on its own:
#
#   check_sample_payload.sh CHECK PAYLOAD_DIR [LIST_FILE]
#
# CHECK is criteria, locations, order, files, java_main, classes_current or
# selftest. Exit 0 = pass, 1 = fail (each problem named on stderr), 77 = skip
# (no JDK on this machine).
set -uo pipefail

check="${1:?check name}"
dir="${2:?payload folder}"
list="${3:-$dir/payload.list}"
versions=(0022 0023 1.0-rc2)
problems=0

fail() {
  echo "FAIL: $*" >&2
  problems=$((problems + 1))
}

# ------------------------------------------------------------------ criteria
# Lines 1-13 fixed, 14-15 "zipcksum:" with the release figures (A) and the
# figures of this payload's own classes (B, measured with coreutils cksum),
# LF line ends, one trailing empty line (two for 1.0-rc2).

expected_rules="file:arduino.exe
file:rxtxSerial.dll
file:cygwin1.dll
file:lib/core.jar
file:lib/RXTXcomm.jar
file:lib/core.jar
file:lib/keywords.txt
file:hardware/arduino/boards.txt
dir:hardware/arduino/cores
dir:libraries
dir:hardware/tools/avr/bin
dir:reference
dir:examples"

release_a() { # version member -> "cksum size" of the Arduino release's class
  case "$1 $2" in
  "0022 Base") echo "2140901068 37991" ;;
  "0022 Editor") echo "128901874 38274" ;;
  "0023 Base") echo "4051706699 37991" ;;
  "0023 Editor") echo "128901874 38274" ;;
  "1.0-rc2 Base") echo "2663511420 38314" ;;
  "1.0-rc2 Editor") echo "1658854732 38988" ;;
  esac
}

check_criteria() {
  for v in "${versions[@]}"; do
    local f="$dir/$v/WINDOWS/directory_criteria.txt"
    if [ ! -f "$f" ]; then
      fail "$v: no directory_criteria.txt"
      continue
    fi
    if grep -q $'\r' "$f"; then
      fail "$v: directory_criteria.txt holds a CR"
    fi
    local head
    head="$(head -n 13 "$f")"
    [ "$head" = "$expected_rules" ] || fail "$v: lines 1-13 differ from the fixed rules"
    local n=14
    for member in Base Editor; do
      local line want_a sum size
      line="$(sed -n "${n}p" "$f")"
      want_a="$(release_a "$v" "$member")"
      read -r sum size _ < <(cksum < "$dir/$v/WINDOWS/processing/app/$member.class")
      local want="zipcksum:lib/pde.jar $want_a $sum $size processing/app/$member.class"
      [ "$line" = "$want" ] || fail "$v: line $n is \"$line\", expected \"$want\""
      n=$((n + 1))
    done
    local empties=1
    [ "$v" = 1.0-rc2 ] && empties=2
    local total lines_after
    total="$(wc -l < "$f")"
    [ "$total" -eq $((15 + empties)) ] || fail "$v: $total lines, expected $((15 + empties))"
    lines_after="$(tail -c $((empties + 1)) "$f" | od -An -c | tr -d ' ')"
    local want_tail
    want_tail="$(printf '%*s' $((empties + 1)) '' | sed 's/ /\\n/g')"
    [ "$lines_after" = "$want_tail" ] || fail "$v: file does not end in $empties empty line(s)"
  done
  # The Base.class figures must tell all three versions apart.
  local b22 b23 brc
  b22="$(cksum < "$dir/0022/WINDOWS/processing/app/Base.class")"
  b23="$(cksum < "$dir/0023/WINDOWS/processing/app/Base.class")"
  brc="$(cksum < "$dir/1.0-rc2/WINDOWS/processing/app/Base.class")"
  [ "$b22" != "$b23" ] && [ "$b22" != "$brc" ] && [ "$b23" != "$brc" ] ||
    fail "Base.class of two versions has the same checksum"
}

# ----------------------------------------------------------------- locations

check_locations() {
  for v in "${versions[@]}"; do
    local f="$dir/$v/WINDOWS/locations.txt"
    local size
    size="$(wc -c < "$f" 2>/dev/null || echo missing)"
    [ "$size" = 457 ] || fail "$v: locations.txt is $size bytes, expected 457"
    cmp -s "$f" "$dir/0022/WINDOWS/locations.txt" || fail "$v: locations.txt differs from 0022's"
    for key in TOOL_SUBDIR LIBRARY_SUBDIR CORES_SUBDIR KEYWORDS_SUBDIR EXAMPLES_SUBDIR \
      BOARDS_SUBDIR ARDUINO_JAR_FILE; do
      grep -q "^$key"$'\t'"\+\"" "$f" || fail "$v: locations.txt has no $key line"
    done
  done
}

# --------------------------------------------------------------------- order
# Every entry gets the number of its group; the numbers must never go down,
# and inside the groups the finer rules of the table order must hold.

group_of() {
  local n="$1"
  case "$n" in
  tavrin.exe | tavrin_post_compile.exe | tavrin_reboot.exe | tavrin_restart.exe | \
    tavrin_gateway.exe | mkdiskimg.exe) echo 1 ;;
  *.inf) echo 2 ;;
  [0-9]*/WINDOWS/*) echo 5 ;;
  [0-9]*/libraries/*) echo 6 ;;
  [0-9]*/examples/*) echo 7 ;;
  [0-9]*/keywords.txt) echo 4 ;;
  [0-9]*/boards.txt) echo 13 ;;
  [0-9]*.java) echo 3 ;;
  examples/Tavrin/*) echo 8 ;;
  cores/*/*) echo 9 ;;
  libraries/*) echo 10 ;;
  screenshot.png | tavrin_main.png | tavrin_icon.png | final.png) echo 12 ;;
  *) echo 0 ;;
  esac
}

version_rank() {
  local i
  for i in "${!versions[@]}"; do
    [ "${versions[$i]}" = "${1%%/*}" ] && echo "$i" && return
  done
  echo 9
}

check_order() {
  mapfile -t names < <(grep -v -e '^$' -e '^#' "$list")
  local count="${#names[@]}"
  [ "$count" -gt 0 ] || { fail "empty list"; return; }
  local last_group=0 last_rank=0 i n g
  for i in "${!names[@]}"; do
    n="${names[$i]}"
    g="$(group_of "$n")"
    [ "$g" -ne 0 ] || fail "entry $i \"$n\" fits no naming pattern"
    if [ "$g" -lt "$last_group" ]; then
      fail "entry $i \"$n\" (group $g) comes after group $last_group"
    fi
    # Version groups run through the versions in order.
    case "$g" in
    3 | 4 | 5 | 6 | 7 | 13)
      local r
      r="$(version_rank "$n")"
      if [ "$g" -eq "$last_group" ] && [ "$r" -lt "$last_rank" ]; then
        fail "entry $i \"$n\": version order broken"
      fi
      last_rank="$r"
      ;;
    esac
    last_group="$g"
  done

  local tools="tavrin.exe tavrin_post_compile.exe tavrin_reboot.exe tavrin_restart.exe tavrin_gateway.exe mkdiskimg.exe"
  [ "${names[*]:0:6}" = "$tools" ] || fail "the six helper programs are not entries 0-5 in order"
  [ "${names[6]}" = cdc_acm_class.inf ] || fail "entry 6 is \"${names[6]}\", not the INF"
  local pics="screenshot.png tavrin_main.png tavrin_icon.png final.png"
  [ "${names[*]:count-7:4}" = "$pics" ] || fail "the four page pictures do not come just before the boards"
  [ "${names[*]:count-3:3}" = "0022/boards.txt 0023/boards.txt 1.0-rc2/boards.txt" ] ||
    fail "the last three entries are not the three boards.txt"

  # Each WINDOWS tree ends with its criteria and then its locations.
  for v in "${versions[@]}"; do
    local last_win="" before=""
    for n in "${names[@]}"; do
      case "$n" in "$v"/WINDOWS/*)
        before="$last_win"
        last_win="$n"
        ;;
      esac
    done
    [ "$last_win" = "$v/WINDOWS/locations.txt" ] && [ "$before" = "$v/WINDOWS/directory_criteria.txt" ] ||
      fail "$v: WINDOWS tree does not end with directory_criteria.txt, locations.txt"
  done

  # Optional libraries: one block per library, blocks alphabetical without
  # regard to case, a library's picture and description after its files.
  local -a libs=()
  local current="" lib
  local -A seen=() files_of=()
  for n in "${names[@]}"; do
    case "$n" in libraries/*) ;; *) continue ;; esac
    local rest="${n#libraries/}"
    if [[ "$rest" == */* ]]; then
      lib="${rest%%/*}"
      files_of[$lib]=1
    else
      lib="${rest%.*}"
      [ -n "${files_of[$lib]:-}" ] || fail "\"$n\" comes before the files of its library"
    fi
    if [ "$lib" != "$current" ]; then
      [ -z "${seen[$lib]:-}" ] || fail "library $lib is split into more than one block"
      seen[$lib]=1
      libs+=("$lib")
      current="$lib"
    fi
  done
  local sorted
  sorted="$(printf '%s\n' "${libs[@]}" | LC_ALL=C sort -f)"
  [ "$(printf '%s\n' "${libs[@]}")" = "$sorted" ] ||
    fail "optional libraries are not in alphabetical order without regard to case"
  [ "${#libs[@]}" -ge 8 ] || fail "only ${#libs[@]} optional libraries"
}

# --------------------------------------------------------------------- files
# The particular files that the table's edge cases name.

png_field() { # file offset length -> the bytes as one hex string
  od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}

png_size() { # file -> "width height"
  echo "$((16#$(png_field "$1" 16 4))) $((16#$(png_field "$1" 20 4)))"
}

check_files() {
  local f
  for f in tavrin.exe tavrin_post_compile.exe tavrin_reboot.exe tavrin_restart.exe \
    tavrin_gateway.exe mkdiskimg.exe; do
    [ -s "$dir/$f" ] || fail "$f missing or empty"
  done
  f="$dir/cdc_acm_class.inf"
  [ "$(grep -c $'\r$' "$f")" -eq "$(wc -l < "$f")" ] || fail "the INF does not use CR LF throughout"
  for s in '\[Version\]' '^Class=Ports' '^ClassGuid=' '^Provider=%' '^DriverVer=[0-9/]*,' \
    '\[Manufacturer\]' '\[DeviceList\]' '\[DriverInstall\]' '\[Strings\]'; do
    grep -q "$s" "$f" || fail "the INF lacks $s"
  done
  grep -q '^%[A-Z0-9_]*%=DriverInstall, USB\\VID_[0-9A-F]\{4\}&PID_[0-9A-F]\{4\}'$'\r''$' "$f" ||
    fail "the INF has no DeviceList line of the form %name%=DriverInstall, USB\\VID_xxxx&PID_yyyy"

  [ -f "$dir/libraries/Metro/version 2.3" ] && [ ! -s "$dir/libraries/Metro/version 2.3" ] ||
    fail "libraries/Metro/version 2.3 is not an empty file"
  [ -s "$dir/libraries/DmxSimple/release notes.txt" ] || fail "no libraries/DmxSimple/release notes.txt"

  local sig="89504e470d0a1a0a"
  f="$dir/libraries/Tlc5940/examples/BasicAnimations/Arduino.png"
  [ "$(png_field "$f" 0 8)" != "$sig" ] || fail "Arduino.png has an intact signature"
  [ "$(png_field "$f" 12 4)" = 49484452 ] || fail "Arduino.png is not a PNG apart from its signature"

  local name want
  for name in "screenshot.png 144 312" "tavrin_main.png 320 113" "tavrin_icon.png 100 60" \
    "final.png 490 242"; do
    set -- $name
    [ "$(png_field "$dir/$1" 0 8)" = "$sig" ] || fail "$1 is not a PNG"
    [ "$(png_size "$dir/$1")" = "$2 $3" ] || fail "$1 is $(png_size "$dir/$1"), expected $2 x $3"
  done
  [ "$(png_field "$dir/final.png" 25 1)" = 06 ] || fail "final.png has no alpha channel"

  local palette=0 tall=0 pics=0 long_text=0
  for f in "$dir"/libraries/*.png; do
    pics=$((pics + 1))
    [ "$(png_field "$f" 0 8)" = "$sig" ] || fail "${f#$dir/} is not a PNG"
    read -r w h < <(png_size "$f")
    [ "$h" -le 110 ] || fail "${f#$dir/} is $h pixels high"
    [ "$w" -le 244 ] || fail "${f#$dir/} is $w pixels wide"
    [ "$h" -eq 110 ] && tall=$((tall + 1))
    [ "$(png_field "$f" 25 1)" = 03 ] && [ "$(png_field "$f" 24 1)" = 08 ] && palette=$((palette + 1))
    [ -d "${f%.png}" ] || fail "${f#$dir/} belongs to no library"
  done
  [ "$pics" -ge 2 ] || fail "fewer than two library pictures"
  [ "$palette" -ge 2 ] || fail "fewer than two 8-bit palette library pictures"
  [ "$tall" -ge 1 ] || fail "no library picture exactly 110 pixels high"
  for f in "$dir"/libraries/*.txt; do
    [ -d "${f%.txt}" ] || fail "${f#$dir/} belongs to no library"
    [ "$(wc -c < "$f")" -gt 1023 ] && long_text=$((long_text + 1))
  done
  [ "$long_text" -ge 1 ] || fail "no library description longer than 1023 bytes"

  for v in "${versions[@]}"; do
    for f in keywords.txt boards.txt WINDOWS/META-INF/MANIFEST.MF \
      WINDOWS/processing/app/Base.class WINDOWS/processing/app/Editor.class \
      'WINDOWS/processing/app/Base$1.class'; do
      [ -s "$dir/$v/$f" ] || fail "$v/$f missing"
    done
    f="$dir/$v/boards.txt"
    ! grep -q $'\r' "$f" || fail "$v/boards.txt holds a CR"
    [ "$(head -n 1 "$f" | cut -c1-5)" = menu. ] || fail "$v/boards.txt does not start with menu. lines"
    grep -q '^tavrin[A-Za-z0-9_]*\.name=' "$f" || fail "$v/boards.txt defines no tavrin board"
    # Everything but the menu lines and the empty lines is a tavrin line, so
    # a rerun of the merge replaces the whole board set.
    ! grep -v -e '^menu\.' -e '^$' -e '^tavrin' "$f" >/dev/null || fail "$v/boards.txt has other lines"
    [ "$(od -An -tx1 -N4 "$dir/$v/WINDOWS/processing/app/Base.class" | tr -d ' ')" = cafebabe ] ||
      fail "$v Base.class is not a class file"
  done
}

# ---------------------------------------------------------------- java peers

check_java_main() {
  command -v java >/dev/null || { echo "no java: skipped" >&2; exit 77; }
  for v in "${versions[@]}"; do
    local out
    out="$(java -cp "$dir/$v/WINDOWS" processing.app.Base 2>&1 | head -n 1)"
    [ "$out" = "Tavrinkit editor classes $v" ] || fail "$v: Base prints \"$out\""
  done
}

# The class files are javac's output for the sources beside them: compile
# again and compare. With a different JDK the bytes may differ, so then only
# the set of class names is compared.
check_classes_current() {
  command -v javac >/dev/null || { echo "no javac: skipped" >&2; exit 77; }
  local recorded same_jdk=0 tmp
  recorded="$(cat "$dir/../payload-src/javac-version.txt" 2>/dev/null || true)"
  [ "$(javac -version 2>&1)" = "$recorded" ] && same_jdk=1
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' RETURN
  for v in "${versions[@]}"; do
    mapfile -t sources < <(cd "$dir/$v" && find . -name '*.java' -not -path './WINDOWS/*' | LC_ALL=C sort)
    (cd "$dir/$v" && javac --release 8 -encoding UTF-8 -d "$tmp/$v" "${sources[@]}") ||
      { fail "$v: sources do not compile"; continue; }
    local fresh kept
    fresh="$(cd "$tmp/$v" && find processing -name '*.class' | LC_ALL=C sort)"
    kept="$(cd "$dir/$v/WINDOWS" && find processing -name '*.class' | LC_ALL=C sort)"
    [ "$fresh" = "$kept" ] || fail "$v: class files do not match the sources' classes"
    if [ "$same_jdk" -eq 1 ]; then
      diff -r -q "$tmp/$v/processing" "$dir/$v/WINDOWS/processing" >/dev/null ||
        fail "$v: class files are stale; run scripts/payload/compile-classes.sh"
    fi
  done
}

# ------------------------------------------------------------------ selftest
# The checks above must fail on a payload that breaks them: a spoiled copy.

check_selftest() {
  local tmp
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' RETURN
  local self="$0"
  # boards.txt moved to the front of the list
  { grep -x '0022/boards.txt' "$list"; grep -v -x '0022/boards.txt' "$list"; } > "$tmp/boards_first.list"
  bash "$self" order "$dir" "$tmp/boards_first.list" 2>/dev/null && fail "order accepts boards.txt first"
  # two libraries swapped
  awk '/^libraries\/Time\// {held = held $0 "\n"; next} {printf "%s\n", $0}
       /^libraries\/Tlc5940.txt$/ {printf "%s", held}' "$list" > "$tmp/swapped.list"
  bash "$self" order "$dir" "$tmp/swapped.list" 2>/dev/null && fail "order accepts libraries out of order"
  # checksum B of one version off by one
  mkdir -p "$tmp/p"
  cp -r "$dir/0022" "$dir/0023" "$dir/1.0-rc2" "$tmp/p/"
  printf '\0' >> "$tmp/p/0023/WINDOWS/processing/app/Editor.class"
  bash "$self" criteria "$tmp/p" 2>/dev/null && fail "criteria accepts a stale checksum B"
  cp "$dir/0023/WINDOWS/processing/app/Editor.class" "$tmp/p/0023/WINDOWS/processing/app/"
  bash "$self" criteria "$tmp/p" >/dev/null 2>&1 || fail "criteria refuses the restored copy"
  printf '\n' >> "$tmp/p/1.0-rc2/WINDOWS/directory_criteria.txt"
  bash "$self" criteria "$tmp/p" 2>/dev/null && fail "criteria accepts three trailing empty lines"
  printf 'x' >> "$tmp/p/0022/WINDOWS/locations.txt"
  bash "$self" locations "$tmp/p" 2>/dev/null && fail "locations accepts 458 bytes"
  return 0
}

case "$check" in
criteria) check_criteria ;;
locations) check_locations ;;
order) check_order ;;
files) check_files ;;
java_main) check_java_main ;;
classes_current) check_classes_current ;;
selftest) check_selftest ;;
*)
  echo "unknown check $check" >&2
  exit 2
  ;;
esac

if [ "$problems" -ne 0 ]; then
  echo "$check: $problems problem(s)" >&2
  exit 1
fi
echo "$check: ok"
