/*
** The cost of recognition, which runs on every click of the folder page:
** detect_version on a folder that is no Arduino folder (rejected at the
** first rule line), on a stand-in folder of each version (the last version
** reads the most), and on folders that already carry this installer's
** classes. The rules are the sample payload's; the folders are made by the
** fixture maker below the temporary folder.
*/
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "arduino/arduino.h"
#include "arduino_fixture.h"

namespace {

std::string base_dir(void) {
  static std::string base;
  if (base.empty()) {
    const char *t = getenv("TMPDIR");
    char tmpl[512];
    snprintf(tmpl, sizeof tmpl, "%s/tk-bench-XXXXXX", t && t[0] ? t : "/tmp");
    if (!mkdtemp(tmpl))
      abort();
    base = std::string(tmpl) + "/";
  }
  return base;
}

std::string folder(const char *version, int installed) {
  std::string dir =
      base_dir() + (version ? version : "plain") + (installed ? "-installed/" : "/");
  if (version && make_arduino_fixture(dir.c_str(), version, installed) != 0) {
    fprintf(stderr, "%s\n", fixture_error_text);
    abort();
  }
  return dir;
}

void run(benchmark::State &state, const std::string &dir, int expected) {
  for (auto _ : state) {
    int r = detect_version(dir.c_str());
    benchmark::DoNotOptimize(r);
    if (r != expected) {
      state.SkipWithError("unexpected recognition result");
      break;
    }
  }
}

void BM_NotArduino(benchmark::State &state) {
  static std::string dir = folder(nullptr, 0);
  run(state, dir, 0);
}

void BM_Version(benchmark::State &state, const char *version, int installed) {
  static std::string dirs[2][3];
  int i = strcmp(version, "0022") == 0 ? 0 : strcmp(version, "0023") == 0 ? 1 : 2;
  if (dirs[installed][i].empty())
    dirs[installed][i] = folder(version, installed);
  run(state, dirs[installed][i], 1);
}

} // namespace

BENCHMARK(BM_NotArduino);
BENCHMARK_CAPTURE(BM_Version, 0022, "0022", 0);
BENCHMARK_CAPTURE(BM_Version, 0023, "0023", 0);
BENCHMARK_CAPTURE(BM_Version, 1.0 - rc2, "1.0-rc2", 0);
BENCHMARK_CAPTURE(BM_Version, 0022_installed, "0022", 1);
BENCHMARK_CAPTURE(BM_Version, 1.0 - rc2_installed, "1.0-rc2", 1);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string cmd = "rm -rf '" + base_dir() + "'";
  return system(cmd.c_str()) == 0 ? 0 : 1;
}
