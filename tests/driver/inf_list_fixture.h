/*
** Sets the driver module's staged-INF list directly, so that a test of
** installing or refreshing names its own INF files and flags.
*/
#ifndef TK_TEST_INF_LIST_FIXTURE_H
#define TK_TEST_INF_LIST_FIXTURE_H

#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"

/* Makes inf_list hold these paths with these installed flags. */
inline void set_inf_list(const std::vector<std::pair<std::string, int>> &entries) {
  for (int k = 0; k < inf_list.count; k++)
    free(inf_list.path[k]);
  inf_list.count = 0;
  for (const auto &e : entries) {
    inf_list.path[inf_list.count] = strdup(e.first.c_str());
    inf_list.installed[inf_list.count] = e.second;
    inf_list.count++;
  }
}

#endif
