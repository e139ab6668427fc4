#!/usr/bin/env bash
# The extra CI stages, after the ordinary build and test run:
#   1. the whole test suite once more, built with AddressSanitizer and UBSan;
#   2. every window test (a test program that starts its private Xvfb) once
#      under valgrind's memcheck, which must report no error;
#   3. every fuzz target for a short run (30 s) over its seed corpus.
# Each stage prints its elapsed time; the script fails after all stages have
# run when any of them failed.
#
# Environment: TK_FUZZ_SECONDS (default 30) sets the length of each fuzz run;
# TK_CI_STAGES (default "asan valgrind fuzz") picks stages.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --tests || exit 1
jobs=$(nproc)
fuzz_seconds=${TK_FUZZ_SECONDS:-30}
stages=${TK_CI_STAGES:-asan valgrind fuzz}
failed=()

stage() { printf '\n== %s (at %d s)\n' "$1" "$SECONDS"; }
wants() { case " $stages " in *" $1 "*) return 0 ;; esac; return 1; }

# ---- 1. the test suite under the sanitizers --------------------------------
if wants asan; then
  stage "sanitizer build"
  # -O1 -g1: a quicker build that still gives the reports their lines.
  if cmake -S . -B build-ci-asan -DCMAKE_BUILD_TYPE=Debug \
       -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
       -DTAVRINKIT_TESTS=ON -DTAVRINKIT_SANITIZE=ON >/dev/null &&
     cmake --build build-ci-asan -j"$jobs" >/dev/null; then
    stage "test suite under ASan and UBSan"
    ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
    LSAN_OPTIONS=suppressions="$PWD/scripts/ci-extra.lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-ci-asan --output-on-failure -j"$jobs" ||
      failed+=("test suite under ASan and UBSan")
  else
    failed+=("sanitizer build")
  fi
fi

# ---- 2. the window tests under valgrind -------------------------------------
if wants valgrind; then
  stage "plain build for valgrind"
  # The same folder and options as scripts/test.sh, so that after it this
  # is only a check that everything is up to date.
  if cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINKIT_TESTS=ON \
       >/dev/null && cmake --build build -j"$jobs" >/dev/null; then
    stage "window tests under valgrind memcheck, $jobs at a time"
    windows=()
    while IFS= read -r exe; do
      # (grep reads all of nm's output: with -q, nm would die of SIGPIPE and
      # pipefail would call the match a failure.)
      if nm -C "$exe" 2>/dev/null | grep 'start_private_xvfb' >/dev/null; then
        windows+=("$exe")
      fi
    done < <(find build/tests -type f -perm -u+x -name '*test*' ! -name '*.cmake' | sort)
    [ "${#windows[@]}" -gt 0 ] || failed+=("valgrind: no window test found")
    logs="$PWD/build/valgrind"
    mkdir -p "$logs"
    supp="$PWD/scripts/ci-extra.valgrind.supp"
    pids=()
    for exe in "${windows[@]}"; do
      log="$logs/$(basename "$exe").log"
      # Children (Xvfb, the programs a test runs) are not traced: the window
      # code runs in the test process itself.
      (cd "$(dirname "$exe")" &&
        valgrind --tool=memcheck --error-exitcode=99 --leak-check=no \
          --suppressions="$supp" --gen-suppressions=all -q \
          "./$(basename "$exe")" --gtest_brief=1
        echo $? >"$log.status") >"$log" 2>&1 &
      pids+=($!)
      if [ "${#pids[@]}" -ge "$jobs" ]; then
        wait "${pids[0]}"
        pids=("${pids[@]:1}")
      fi
    done
    wait
    for exe in "${windows[@]}"; do
      log="$logs/$(basename "$exe").log"
      # 99: memcheck reported an error; anything else but 0: a test failed.
      if [ "$(cat "$log.status" 2>/dev/null)" != 0 ]; then
        echo "-- $exe"
        cat "$log"
        failed+=("valgrind: $exe")
      else
        echo "-- $exe: clean"
      fi
    done
  else
    failed+=("plain build")
  fi
fi

# ---- 3. short fuzz runs ------------------------------------------------------
if wants fuzz; then
  stage "fuzz build (clang)"
  targets=$(sed -n 's/^set(TK_FUZZ_HARNESSES \(.*\))$/\1/p' fuzz/harnesses.cmake)
  if cmake -S . -B build-ci-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINKIT_FUZZ=ON -DTAVRINKIT_TESTS=OFF \
       >/dev/null &&
     cmake --build build-ci-fuzz -j"$jobs" --target $(printf 'fuzz_%s ' $targets) \
       >/dev/null; then
    stage "fuzz runs, ${fuzz_seconds} s each, $jobs at a time"
    out=build-ci-fuzz/runs
    rm -rf "$out"
    mkdir -p "$out"
    pids=()
    names=()
    for t in $targets; do
      mkdir -p "$out/$t/corpus"
      timeout=10
      dict=()
      [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
      # New inputs go to a scratch corpus; the seeds in the repository stay.
      build-ci-fuzz/fuzz/fuzz_"$t" -max_total_time="$fuzz_seconds" -timeout="$timeout" \
        -print_final_stats=1 "${dict[@]}" -artifact_prefix="$out/$t/" \
        "$out/$t/corpus" "fuzz/corpus/$t" >"$out/$t/log" 2>&1 &
      pids+=($!)
      names+=("$t")
      if [ "${#pids[@]}" -ge "$jobs" ]; then
        wait "${pids[0]}" || failed+=("fuzz ${names[0]}: see $out/${names[0]}/log")
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
      fi
    done
    for i in "${!pids[@]}"; do
      wait "${pids[$i]}" || failed+=("fuzz ${names[$i]}: see $out/${names[$i]}/log")
    done
    for t in $targets; do
      runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t/log")
      echo "fuzz_$t: ${runs:-?} runs"
    done
  else
    failed+=("fuzz build")
  fi
fi

stage "done"
if [ "${#failed[@]}" -gt 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "all extra stages passed"
