/*
** How long the installed check takes over a large system INF store. The
** store is generated once per run in a temporary folder: 3,000 INF files
** of 5 to 60 KB each (one in five stored as UTF-16LE), shaped like real
** driver INFs (a [Version] section, model lists, install sections, registry
** lines, a large [Strings] section, comments). The check of the sample
** payload's INF then either parses every file (not installed) or finds a
** copy that sorts last (installed).
*/
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "driver/driver.h"
#include "payload/payload.h"

namespace {

const int kStoreFiles = 3000;

std::string root;   /* the temporary folder, ending in "/" */
std::string staged; /* the sample INF, as staging writes it */
unsigned long seed = 12345;

unsigned next_random(void) {
  seed = seed * 6364136223846793005ul + 1442695040888963407ul;
  return (unsigned)(seed >> 33);
}

const char *const kClasses[] = {"Net", "Ports",  "Media", "Display",   "HIDClass",
                                "USB", "System", "Image", "Bluetooth", "Modem"};

/* One generated INF of about target bytes (as 8-bit text). */
std::string make_inf(int n, size_t target) {
  char buf[512];
  std::string s = "; Generated driver description " + std::to_string(n) +
                  "\n; Copyright notice and a few lines of history.\n\n";
  snprintf(buf, sizeof buf,
           "[Version]\nSignature=\"$Windows NT$\"\nClass=%s\n"
           "ClassGuid={4D36E97%X-E325-11CE-BFC1-08002BE1%04X}\nProvider=%%Mfg%%\n"
           "CatalogFile=drv%d.cat\nDriverVer=%02u/%02u/20%02u,%u.%u.%u.%u\n\n",
           kClasses[n % 10], n % 16, n % 10000, n, 1 + next_random() % 12,
           1 + next_random() % 28, 5 + next_random() % 8, next_random() % 10,
           next_random() % 100, next_random() % 1000, next_random() % 10000);
  s += buf;
  s += "[Manufacturer]\n%Mfg%=Models, NTx86, NTamd64\n\n[DestinationDirs]\n"
       "DefaultDestDir=12\nCopyFiles.Inf=17\n\n";
  std::string strings = "[Strings]\nMfg=\"Generated Hardware Inc.\"\n";
  int models = 0;
  while (s.size() + strings.size() < target) {
    s += "[Models.NTx86]\n";
    for (int k = 0; k < 20; k++, models++) {
      snprintf(buf, sizeof buf,
               "%%Dev%d%%=Install_%d, PCI\\VEN_%04X&DEV_%04X&SUBSYS_%08X ; model %d\n",
               models, models % 7, next_random() & 0xffff, next_random() & 0xffff,
               next_random(), models);
      s += buf;
      snprintf(buf, sizeof buf, "Dev%d=\"Generated Adapter %d, revision %u (%s)\"\n",
               models, models, next_random() % 100, kClasses[models % 10]);
      strings += buf;
    }
    snprintf(buf, sizeof buf,
             "\n[Install_%d.NT]\nCopyFiles=Files_%d\nAddReg=Reg_%d, Common_Reg\n"
             "Characteristics=0x84\nBusType=5\n\n[Reg_%d]\n",
             models % 7, models, models, models);
    s += buf;
    for (int k = 0; k < 12; k++) {
      snprintf(buf, sizeof buf,
               "HKR, Ndi\\Params\\Key%d, ParamDesc, 0, \"%%Param%d%%\"\n", k, k);
      s += buf;
    }
    s += "HKR,,EnumPropPages32,,\"generated.dll,PropPageProvider\"\n\n";
  }
  return s + "\n" + strings;
}

std::string utf16le(const std::string &text) {
  std::string out = "\xff\xfe";
  for (char c : text) {
    out += c;
    out += '\0';
  }
  return out;
}

void write_bytes(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    perror(path.c_str());
    exit(1);
  }
}

/* Builds the store and the staged sample INF; returns the store's size. */
size_t make_store(void) {
  const char *tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tk-bench-XXXXXX";
  if (!mkdtemp(&templ[0])) {
    perror("mkdtemp");
    exit(1);
  }
  root = templ + "/";
  std::string store = root + "system/inf/";
  if (system(("mkdir -p '" + store + "'").c_str()) != 0)
    exit(1);
  setenv("TAVRINKIT_SYSTEM_DIR", (root + "system/").c_str(), 1);
  size_t total = 0;
  for (int n = 0; n < kStoreFiles; n++) {
    bool wide = n % 5 == 0;
    size_t target = 5000 + next_random() % 55000;
    std::string text = make_inf(n, wide ? target / 2 : target);
    std::string bytes = wide ? utf16le(text) : text;
    total += bytes.size();
    write_bytes(store + "oem" + std::to_string(n) + ".inf", bytes);
  }
  int k = payload_find("cdc_acm_class.inf");
  if (k < 0) {
    fprintf(stderr, "the payload has no cdc_acm_class.inf\n");
    exit(1);
  }
  staged = root + "cdc_acm_class.inf";
  write_bytes(staged, std::string((const char *)payload_data[k], payload_sizes[k]));
  return total;
}

void BM_InstalledCheckNotInstalled(benchmark::State &state) {
  unlink((root + "system/inf/zz_sample.inf").c_str());
  for (auto _ : state)
    if (inf_is_installed(staged.c_str()) != 0)
      state.SkipWithError("the sample INF was found in the store");
}

void BM_InstalledCheckFoundLast(benchmark::State &state) {
  std::string copy = root + "system/inf/zz_sample.inf";
  if (system(("cp '" + staged + "' '" + copy + "'").c_str()) != 0)
    state.SkipWithError("cannot copy the sample INF");
  for (auto _ : state)
    if (inf_is_installed(staged.c_str()) != 1)
      state.SkipWithError("the sample INF was not found");
  unlink(copy.c_str());
}

BENCHMARK(BM_InstalledCheckNotInstalled)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InstalledCheckFoundLast)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) {
  size_t total = make_store();
  fprintf(stderr, "store: %d INF files, %zu bytes\n", kStoreFiles, total);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return system(("rm -rf '" + root + "'").c_str()) == 0 ? 0 : 1;
}
