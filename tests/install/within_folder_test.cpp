/*
** Writes stay inside the Arduino folder. Symbolic links planted in it (a
** folder linked to one outside, a file linked to one outside, a link that
** leads nowhere, a link in the middle of a path) make the writer, the merge,
** the archive patcher and the deletion of retired core files refuse with a
** message that names the link that leads out, and leave everything outside
** as it was (compared by cksum); links that stay inside are still followed.
** Each case runs as root and again in a child dropped to an unprivileged
** user who owns both folders, so only the check, not a permission, can stop
** the write.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <functional>
#include <string>

#include "arduino/arduino.h"
#include "install/install.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* Every name below root and the cksum of every file: what "unchanged"
** means for the folder outside. */
std::string fingerprint(const std::string &root) {
  std::string out;
  run_command("cd '" + root +
                  "' && find . | sort && find . -type f | sort | xargs -r cksum",
              &out);
  return out;
}

void make_jar(const std::string &path) {
  make_dirs(path.substr(0, path.rfind('/')));
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(nullptr, za);
  static const char manifest[] = "Manifest-Version: 1.0\n";
  zip_source_t *s = zip_source_buffer(za, manifest, sizeof manifest - 1, 0);
  ASSERT_GE(zip_file_add(za, "META-INF/MANIFEST.MF", s, 0), 0);
  ASSERT_EQ(0, zip_close(za));
}

void link_to(const std::string &target, const std::string &at) {
  make_dirs(at.substr(0, at.rfind('/')));
  ASSERT_EQ(0, symlink(target.c_str(), at.c_str())) << at;
}

std::string entry_bytes(const char *name) {
  int i = payload_find(name);
  return i < 0 ? ""
               : std::string(reinterpret_cast<const char *>(payload_data[i]),
                             payload_sizes[i]);
}

const char kKeywords[] = "0022/keywords.txt";
const char kCore[] = "cores/tavrin/WProgram.h";
const char kBoards[] = "0022/boards.txt";
const char kClass[] = "0022/WINDOWS/processing/app/Base.class";
const char kRetired[] = "cores/tavrin/gone28.h";

struct Case {
  const char *what;
  /* Plants links in ard (the Arduino folder) towards out (a folder beside
  ** it); both end in "/". */
  std::function<void(const std::string &ard, const std::string &out)> plant;
  const char *entry;
  int result;
  const char *message; /* error_text after a refusal */
  /* After a success: what must hold inside (empty when nothing). */
  std::function<std::string(const std::string &ard)> check;
};

const Case kCases[] = {
    {"folder linked outside, a core file",
     [](const std::string &a, const std::string &o) {
       link_to(o + "hw", a + "hardware/tavrin");
     },
     kCore, -1,
     "Unable to write \"hardware/tavrin/\", it leads outside the Arduino folder.",
     nullptr},
    {"folder linked outside, the boards merge",
     [](const std::string &a, const std::string &o) {
       link_to(o + "hw", a + "hardware/tavrin");
     },
     kBoards, -1,
     "Unable to write \"hardware/tavrin/\", it leads outside the Arduino folder.",
     nullptr},
    {"folder linked outside, a retired core file",
     [](const std::string &a, const std::string &o) {
       link_to(o + "cores", a + "hardware/tavrin/cores");
     },
     kRetired, -1,
     "Unable to write \"hardware/tavrin/cores/\", it leads outside the Arduino folder.",
     nullptr},
    {"file linked outside, the writer",
     [](const std::string &a, const std::string &o) {
       link_to(o + "victim.txt", a + "lib/keywords.txt");
     },
     kKeywords, -1,
     "Unable to write \"lib/keywords.txt\", it leads outside the Arduino folder.",
     nullptr},
    {"file linked outside, the archive",
     [](const std::string &a, const std::string &o) {
       unlink((a + "lib/pde.jar").c_str());
       link_to(o + "pde.jar", a + "lib/pde.jar");
     },
     kClass, -1, "Unable to write \"lib/pde.jar\", it leads outside the Arduino folder.",
     nullptr},
    {"file linked outside, the boards merge",
     [](const std::string &a, const std::string &o) {
       link_to(o + "hw/boards.txt", a + "hardware/tavrin/boards.txt");
     },
     kBoards, -1,
     "Unable to write \"hardware/tavrin/boards.txt\", it leads outside the Arduino "
     "folder.",
     nullptr},
    {"dangling link to a file outside",
     [](const std::string &a, const std::string &o) {
       link_to(o + "new.txt", a + "lib/keywords.txt");
     },
     kKeywords, -1,
     "Unable to write \"lib/keywords.txt\", it leads outside the Arduino folder.",
     nullptr},
    {"dangling link to a folder outside",
     [](const std::string &a, const std::string &o) {
       link_to(o + "not-yet", a + "hardware/tavrin");
     },
     kCore, -1,
     "Unable to write \"hardware/tavrin/\", it leads outside the Arduino folder.",
     nullptr},
    {"link in the middle of a path",
     [](const std::string &a, const std::string &o) {
       remove_tree(a + "hardware");
       link_to(o.substr(0, o.size() - 1), a + "hardware");
     },
     kCore, -1, "Unable to write \"hardware/\", it leads outside the Arduino folder.",
     nullptr},
    {"relative link that climbs out",
     [](const std::string &a, const std::string &) {
       link_to("../../outside/victim.txt", a + "lib/keywords.txt");
     },
     kKeywords, -1,
     "Unable to write \"lib/keywords.txt\", it leads outside the Arduino folder.",
     nullptr},
    {"link that loops",
     [](const std::string &a, const std::string &) {
       link_to("keywords.txt", a + "lib/keywords.txt");
     },
     kKeywords, -1,
     "Unable to write \"lib/keywords.txt\", it leads outside the Arduino folder.",
     nullptr},
    {"file linked inside is written through",
     [](const std::string &a, const std::string &) {
       write_file(a + "mine/keywords.txt", "old");
       link_to("../mine/keywords.txt", a + "lib/keywords.txt");
     },
     kKeywords, 0, nullptr,
     [](const std::string &a) {
       struct stat st;
       if (lstat((a + "lib/keywords.txt").c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
         return std::string("the link is gone");
       return read_file(a + "mine/keywords.txt") == entry_bytes(kKeywords)
                  ? std::string()
                  : std::string("not written through the link");
     }},
    {"folder linked inside is followed",
     [](const std::string &a, const std::string &) {
       make_dirs(a + "shared/tavrin");
       link_to(a + "shared/tavrin", a + "hardware/tavrin");
     },
     kCore, 0, nullptr,
     [](const std::string &a) {
       return read_file(a + "shared/tavrin/cores/tavrin/WProgram.h") == entry_bytes(kCore)
                  ? std::string()
                  : std::string("not written below the linked folder");
     }},
    {"archive linked inside is patched",
     [](const std::string &a, const std::string &) {
       rename((a + "lib/pde.jar").c_str(), (a + "lib/pde-real.jar").c_str());
       link_to("pde-real.jar", a + "lib/pde.jar");
     },
     kClass, 0, nullptr,
     [](const std::string &a) {
       std::string out;
       int r = run_command(
           "unzip -p '" + a + "lib/pde-real.jar' processing/app/Base.class", &out);
       return r == 0 && out == entry_bytes(kClass) ? std::string()
                                                   : std::string("class not in the jar");
     }},
};

/* A fresh Arduino folder ard/ and a folder outside/ beside it, with what a
** link may lead to. */
void make_folders(const std::string &top) {
  make_dirs(top + "ard/hardware");
  make_jar(top + "ard/lib/pde.jar");
  write_file(top + "outside/victim.txt", "the system's file\n");
  write_file(top + "outside/hw/boards.txt", "uno.name=Arduino Uno\ntavrin2.name=X\n");
  write_file(top + "outside/cores/tavrin/gone28.h", "the system's core\n");
  make_jar(top + "outside/pde.jar");
}

/* Runs one case; "" when it went as it should, else what went wrong. */
std::string run_case(const Case &c, const std::string &top, bool unprivileged) {
  std::string ard = top + "ard/", out = top + "outside/";
  std::string before = fingerprint(out);
  std::string text;
  auto body = [&] {
    error_text[0] = 0;
    int r = install_entry(ard.c_str(), payload_find(c.entry));
    printf("%d|%s", r, error_text);
    return 0;
  };
  if (unprivileged) {
    hand_over(top);
    if (run_unprivileged(body, &text) != 0)
      return "the child failed";
  } else if (run_in_child(body, &text) != 0) {
    return "the child failed";
  }
  std::string want = std::to_string(c.result) + "|" + (c.message ? c.message : "");
  if (c.result == 0)
    want = "0|";
  if (text != want)
    return "got " + text + ", wanted " + want;
  if (fingerprint(out) != before)
    return "something outside changed:\n" + fingerprint(out);
  return c.check ? c.check(ard) : "";
}

class WithinFolder : public ::testing::Test {
protected:
  void SetUp() override {
    snprintf(version_prefix, sizeof version_prefix, "0022");
    version_prefix_len = 4;
    for (const char *e : {kKeywords, kCore, kBoards, kClass, kRetired})
      ASSERT_GE(payload_find(e), 0) << e;
  }
};

TEST_F(WithinFolder, PlantedLinksTable) {
  for (bool unprivileged : {false, true}) {
    for (const Case &c : kCases) {
      SCOPED_TRACE(std::string(c.what) + (unprivileged ? " (unprivileged)" : " (root)"));
      TempDir t;
      make_folders(t.path());
      c.plant(t / "ard/", t / "outside/");
      EXPECT_EQ("", run_case(c, t.path(), unprivileged));
    }
  }
}

/* The check itself on paths with no installer step around it. */
TEST_F(WithinFolder, PathTable) {
  TempDir t;
  make_dirs(t / "ard/sub");
  make_dirs(t / "outside");
  make_dirs(t / "ard-sibling");
  link_to(t / "ard", t / "via-link");
  link_to(t / "outside", t / "ard/out-link");
  link_to("sub", t / "ard/in-link");
  const struct {
    const char *base_rel, *path_rel; /* below t */
    int result;
  } cases[] = {
      {"ard/", "ard/sub/new/file.txt", 0},
      {"ard/", "ard/", 0},
      {"ard/", "ard/in-link/x", 0},
      {"ard/", "ard/out-link/x", -1},
      {"ard/", "ard/sub/../../outside/x", -1},
      {"ard/", "ard/missing/../../outside/x", -1},
      {"ard/", "ard/missing/../sub/x", 0},
      {"ard/", "ard/../ard-sibling/x", -1},
      {"via-link/", "via-link/sub/x", 0},
      {"via-link/", "via-link/out-link/x", -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path_rel);
    std::string base = t / c.base_rel, path = t / c.path_rel;
    error_text[0] = 0;
    EXPECT_EQ(c.result, target_within_folder(base.c_str(), path.c_str()));
    if (c.result != 0) {
      std::string rel = std::string(c.path_rel).substr(strlen(c.base_rel));
      EXPECT_EQ("Unable to write \"" + rel + "\", it leads outside the Arduino folder.",
                error_text);
    }
  }
  /* A path that does not begin with the folder is named whole. */
  std::string other = t / "outside/x";
  EXPECT_EQ(-1, target_within_folder((t / "ard/").c_str(), other.c_str()));
  EXPECT_EQ("Unable to write \"" + other + "\", it leads outside the Arduino folder.",
            error_text);
}

} // namespace
