#!/usr/bin/env bash
# Compiles each version's editor sources (the .java files in payload/<version>/,
# which are also the editor sources that the installer puts into "src/") into
# the class files under payload/<version>/WINDOWS/, then rewrites the recognition
# rules so that their "zipcksum:" lines match the new Base.class and Editor.class.
#
# Needs a JDK 9 or later (javac --release 8). The build never runs this: the
# class files are kept in the repository. javac writes no time stamps and names
# only the bare source file in a class, so the same JDK gives the same bytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
versions=(0022 0023 1.0-rc2)

for v in "${versions[@]}"; do
  dir="$root/payload/$v"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  mapfile -t sources < <(cd "$dir" && find . -name '*.java' -not -path './WINDOWS/*' | LC_ALL=C sort)
  (cd "$dir" && javac --release 8 -encoding UTF-8 -d "$tmp/classes" "${sources[@]}")
  rm -rf "$dir/WINDOWS/processing"
  (cd "$tmp/classes" && find processing -name '*.class' | LC_ALL=C sort |
    while read -r f; do
      mkdir -p "$dir/WINDOWS/$(dirname "$f")"
      cp "$f" "$dir/WINDOWS/$f"
    done)
  rm -rf "$tmp"
  trap - EXIT
  echo "compiled $v: $(find "$dir/WINDOWS/processing" -name '*.class' | wc -l) classes"
done

# The checks compare the kept classes byte for byte only under this same JDK.
javac -version > "$root/payload-src/javac-version.txt" 2>&1

"$root/scripts/payload/write-criteria.sh"
