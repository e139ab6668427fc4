/*
** A program that uses the temporary folder of our layer and then ends, so
** that a test can see what its end leaves behind. It puts into the folder
** what a test names (links to a folder outside, a sub-folder), and ends by
** exit() or by returning from main.
**
**   temp_folder_user MODE OUTSIDE
**
** MODE: "links" (links inside, a sub-folder with a file and a link; ends by
** returning 3 from main), "replaced" (the folder opened to others, so a
** second one is made; exit(0)), "link-in-place" (the folder swapped for a
** link to OUTSIDE; exit(0)). Prints each folder it was given.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

static std::string temp_folder(void) {
  char path[1024];
  DWORD n = GetTempPathA(sizeof path, path);
  if (n == 0 || n >= sizeof path) {
    fprintf(stderr, "GetTempPathA failed\n");
    exit(2);
  }
  printf("%s\n", path);
  return path;
}

static void must(bool ok, const char *what) {
  if (!ok) {
    perror(what);
    exit(2);
  }
}

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  std::string mode = argv[1], outside = argv[2];
  std::string dir = temp_folder();
  FILE *f = fopen((dir + "staged.inf").c_str(), "w");
  must(f && fputs("[Version]\n", f) >= 0 && fclose(f) == 0, "staged.inf");
  if (mode == "links") {
    must(symlink(outside.c_str(), (dir + "to-folder").c_str()) == 0, "to-folder");
    must(symlink((outside + "keep.txt").c_str(), (dir + "to-file").c_str()) == 0,
         "to-file");
    must(mkdir((dir + "sub").c_str(), 0700) == 0, "sub");
    must(symlink(outside.c_str(), (dir + "sub/to-folder").c_str()) == 0, "sub link");
    f = fopen((dir + "sub/file").c_str(), "w");
    must(f && fclose(f) == 0, "sub/file");
    return 3;
  }
  if (mode == "replaced") {
    must(chmod(dir.c_str(), 0777) == 0, "chmod");
    std::string again = temp_folder();
    must(again != dir, "a second folder");
    exit(0);
  }
  if (mode == "link-in-place") {
    std::string bare = dir.substr(0, dir.size() - 1);
    must(unlink((dir + "staged.inf").c_str()) == 0 && rmdir(bare.c_str()) == 0, "rmdir");
    must(symlink(outside.c_str(), bare.c_str()) == 0, "link in place");
    exit(0);
  }
  return 2;
}
