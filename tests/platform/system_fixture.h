/*
** A throwaway system folder for tests of the setup and device layer: the
** layer's TAVRINKIT_SYSTEM_DIR points into a temporary folder for the life
** of the object, so no test ever touches the user's own system folder.
** Also small helpers to fill the INF store and the device registry.
*/
#ifndef TK_TEST_SYSTEM_FIXTURE_H
#define TK_TEST_SYSTEM_FIXTURE_H

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/device_registry.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

class SystemFolder {
public:
  SystemFolder() = default;
  SystemFolder(const SystemFolder &) = delete;
  SystemFolder &operator=(const SystemFolder &) = delete;

  /* The system folder, its INF store, and a scratch folder beside them. */
  std::string system() const { return dir_ / "system/"; }
  std::string store() const { return dir_ / "system/inf/"; }
  std::string scratch() const { return dir_ / "scratch/"; }
  std::string registry() const { return dir_ / "system/devices.txt"; }
  const TempDir &dir() const { return dir_; }

  /* Puts an INF file into the store under name. */
  void put_inf(const std::string &name, const std::string &bytes) const {
    write_file(store() + name, bytes);
  }
  /* Writes a file into the scratch folder; returns its path. */
  std::string scratch_file(const std::string &name, const std::string &bytes) const {
    write_file(scratch() + name, bytes);
    return scratch() + name;
  }

private:
  TempDir dir_;
  ScopedEnv env_{"TAVRINKIT_SYSTEM_DIR", system().c_str()};
};

/* Plays the Windows named (the layer's TAVRINKIT_WINDOWS, for example
** "6.1 wow64") for the life of the object; null plays the default. */
class PlayedWindows {
public:
  explicit PlayedWindows(const char *windows) : env_("TAVRINKIT_WINDOWS", windows) {}

private:
  ScopedEnv env_;
};

/* The registry's device named instance, read back from the file (all zero
** when there is none). */
inline tk_device registry_device(const std::string &instance) {
  tk_device *all = nullptr;
  int count = 0;
  tk_device found = {};
  EXPECT_EQ(tk_devices_load(&all, &count), 0);
  for (int k = 0; k < count; k++)
    if (instance == all[k].instance)
      found = all[k];
  free(all);
  return found;
}

/* One device of the registry, as a test describes it. */
struct TestDevice {
  std::string instance;
  bool present;
  std::vector<std::string> hardware_ids;
  std::vector<std::string> compatible_ids;
  unsigned config_flags;
};

/* The registry text for devices (the format of device_registry.h). */
inline std::string registry_text(const std::vector<TestDevice> &devices) {
  std::string out = "# test devices\n";
  char flags[32];
  for (const TestDevice &d : devices) {
    out += "\ndevice " + d.instance + "\npresent " + (d.present ? "1" : "0") + "\n";
    for (const std::string &id : d.hardware_ids)
      out += "hardware_id " + id + "\n";
    for (const std::string &id : d.compatible_ids)
      out += "compatible_id " + id + "\n";
    snprintf(flags, sizeof flags, "config_flags %08X\n", d.config_flags);
    out += flags;
  }
  return out;
}

/* A UTF-16LE file with its byte-order mark, from UTF-8 text (code points
** below 0x10000). */
inline std::string utf16le(const std::string &utf8) {
  std::string out = "\xff\xfe";
  for (size_t i = 0; i < utf8.size();) {
    unsigned c = (unsigned char)utf8[i];
    unsigned cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xe0) {
      cp = (c & 0x1f) << 6 | ((unsigned char)utf8[i + 1] & 0x3f);
      i += 2;
    } else {
      cp = (c & 0x0f) << 12 | ((unsigned char)utf8[i + 1] & 0x3f) << 6 |
           ((unsigned char)utf8[i + 2] & 0x3f);
      i += 3;
    }
    out += (char)(cp & 0xff);
    out += (char)(cp >> 8);
  }
  return out;
}

#endif
