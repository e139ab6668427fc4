/*
** A hive of the registry of our layer for one test: TAVRINKIT_REGISTRY_DIR
** points into a temporary folder for the life of the object (and the
** programs the test starts inherit it), then back where it was.
*/
#ifndef TK_TEST_HIVE_H
#define TK_TEST_HIVE_H

#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

class TestHive {
public:
  TestHive() = default;
  TestHive(const TestHive &) = delete;
  TestHive &operator=(const TestHive &) = delete;

  /* The hive's folder and file, and the file's text ("" when none). */
  std::string folder() const { return dir_ / "registry/"; }
  std::string file() const { return folder() + "user.hive"; }
  std::string text() const { return read_file(file()); }

private:
  TempDir dir_;
  ScopedEnv env_{"TAVRINKIT_REGISTRY_DIR", folder().c_str()};
};

#endif
