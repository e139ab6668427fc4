/*
** Benchmarks of the install code over the full-size payload. A stand-in
** Arduino 0022 folder gets a pde.jar padded to about 1.5 MB with members of
** incompressible filler, as a real editor archive has about a thousand
** compressed classes; every measured run starts from a fresh copy of it.
** The wizard commits the archive once per class; the routing is also timed
** with the archive held for the run, as the command-line installer does.
*/
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zip.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Browser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>

#include <string>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "install/copy_page.h"
#include "install/install.h"
#include "install/install_run.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/xvfb_env.h"

namespace {

TempDir *work;
std::string arduino, fresh_jar;

/* Pads the archive at path with filler members up to about bytes. */
void pad_archive(const std::string &path, size_t bytes) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), 0, &err);
  if (!za)
    abort();
  unsigned state = 12345;
  const size_t member = 2500;
  for (size_t done = 0, k = 0; done < bytes; done += member, k++) {
    unsigned char *data = static_cast<unsigned char *>(malloc(member));
    for (size_t i = 0; i < member; i++) {
      state = state * 1103515245u + 12345u;
      data[i] = (unsigned char)(state >> 16);
    }
    char name[64];
    snprintf(name, sizeof name, "processing/filler/Filler%04zu.class", k);
    zip_source_t *src = zip_source_buffer(za, data, member, 1);
    if (zip_file_add(za, name, src, 0) < 0)
      abort();
  }
  if (zip_close(za) != 0)
    abort();
}

void restore_jar() { write_file(arduino + "lib/pde.jar", read_file(fresh_jar)); }

void setup_folder() {
  if (work)
    return;
  settle_time_zone(); /* as both programs do at their start */
  work = new TempDir;
  /* The folder (11 MB) goes with the benchmark, as the server does. */
  atexit([] {
    delete work;
    work = nullptr;
  });
  arduino = *work / "arduino/";
  if (make_arduino_fixture(arduino.c_str(), "0022", 0) != 0) {
    fprintf(stderr, "%s\n", fixture_error_text);
    abort();
  }
  pad_archive(arduino + "lib/pde.jar", 1500 * 1000);
  fresh_jar = *work / "pde.jar.fresh";
  write_file(fresh_jar, read_file(arduino + "lib/pde.jar"));
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino.c_str());
  if (!detect_version(candidate_dir))
    abort();
}

/* The widgets need a display for the wizard run; the others only the list. */
void ensure_window() {
  if (main_window)
    return;
  if (!start_private_xvfb())
    abort();
  atexit(stop_private_xvfb); /* the server goes with the benchmark */
  setenv("HOME", work->path().c_str(), 1);
  build_window();
  static char arg0[] = "bench_install";
  static char *argv[] = {arg0, nullptr};
  show_window(1, argv);
  choose_all_libraries(true);
  snprintf(candidate_dir, sizeof candidate_dir, "%s", arduino.c_str());
  if (!detect_version(candidate_dir))
    abort();
}

/* One install run into the folder, as both programs make it: its
** transaction (the journal, the commit's syncs) included. */
int run_once(archive_commit_policy commit, install_counts_info *counts) {
  static install_run run;
  if (install_run_begin(&run, candidate_dir, 0, commit, nullptr) != 0 ||
      install_run_all(&run) != 0)
    return -1;
  *counts = run.counts;
  return 0;
}

/* The wizard's run: a commit of the archive per class. */
void BM_RouteAllEntries(benchmark::State &state) {
  setup_folder();
  ensure_window();
  install_counts_info counts = {};
  for (auto _ : state) {
    state.PauseTiming();
    restore_jar();
    state.ResumeTiming();
    if (run_once(ARCHIVE_COMMIT_EACH, &counts) != 0) {
      state.SkipWithError(error_text);
      return;
    }
  }
  state.counters["entries"] = PAYLOAD_COUNT;
  state.counters["classes"] = counts.patched;
}
BENCHMARK(BM_RouteAllEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

/* The same run with the archive committed once at the end, as the
** command-line installer runs it. */
void BM_RouteAllEntriesOneCommit(benchmark::State &state) {
  setup_folder();
  ensure_window();
  install_counts_info counts = {};
  for (auto _ : state) {
    state.PauseTiming();
    restore_jar();
    state.ResumeTiming();
    if (run_once(ARCHIVE_COMMIT_AT_END, &counts) != 0) {
      state.SkipWithError(error_text);
      return;
    }
  }
}
BENCHMARK(BM_RouteAllEntriesOneCommit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OneArchiveCommit(benchmark::State &state) {
  setup_folder();
  restore_jar();
  int index = payload_find("0022/WINDOWS/processing/app/Base.class");
  if (index < 0) {
    state.SkipWithError("no Base.class in the payload");
    return;
  }
  for (auto _ : state)
    if (patch_archive(candidate_dir, index, "processing/app/Base.class") != 0) {
      state.SkipWithError(error_text);
      return;
    }
  state.counters["jar_bytes"] = (double)read_file(arduino + "lib/pde.jar").size();
}
BENCHMARK(BM_OneArchiveCommit)->Unit(benchmark::kMillisecond)->Iterations(10);

/* The copy page's run as the user sees it: Install pressed, the timers
** running the entries, until the finished page shows. */
void BM_WizardRunWithTimers(benchmark::State &state) {
  setup_folder();
  ensure_window();
  for (auto _ : state) {
    state.PauseTiming();
    restore_jar();
    wizard->value(copy_page);
    install_button->activate();
    copy_back_button->activate();
    copy_cancel_button->activate();
    state.ResumeTiming();
    install_button->do_callback();
    /* Fl::wait runs the timers that are due and then waits for the next
    ** one, or for as long as it is given when none is left: bounded by one
    ** tick, the wait after the last timer adds at most that, not a second
    ** of idling. */
    while (wizard->value() != finished_page &&
           strcmp(copy_status_label->label(), "ERROR !!!") != 0)
      Fl::wait(1.0 / PAYLOAD_COUNT);
    if (wizard->value() != finished_page) {
      state.SkipWithError(error_text);
      return;
    }
  }
}
BENCHMARK(BM_WizardRunWithTimers)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace
