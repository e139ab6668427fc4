/*
** resource_check PROGRAM.exe...: checks the resources of each Windows
** program as the system's loader sees them: an icon group named TAVRINKIT
** with its five images (16, 24, 32, 48 and 256 pixels), each present as an
** icon resource, a process manifest that asks to run as the invoking user,
** and a version resource (read through the system's version services) with
** file and product version 1.04, a description and the program's own file
** name as its original name. Prints one line per finding; exit status 1 when any
** program lacks one of them.
*/
#include <windows.h>

#include <stdio.h>
#include <string.h>

/* The icon group's header and entries, as stored in the resource. */
#pragma pack(push, 2)
struct group_entry {
  BYTE width, height, colours, reserved;
  WORD planes, bits;
  DWORD bytes;
  WORD id;
};
struct group_header {
  WORD reserved, type, count;
  group_entry entries[1];
};
#pragma pack(pop)

/* The string value name of the version resource's US English block, or "". */
static const char *version_string(void *info, const char *name) {
  char key[128];
  snprintf(key, sizeof key, "\\StringFileInfo\\040904B0\\%s", name);
  char *value = NULL;
  UINT len = 0;
  if (!VerQueryValueA(info, key, (void **)&value, &len) || !value)
    return "";
  return value;
}

static int check_version(const char *path) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &handle);
  static char info[65536];
  if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info)) {
    printf("%s: no version resource\n", path);
    return 1;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT len = 0;
  int bad = !VerQueryValueA(info, "\\", (void **)&fixed, &len) || !fixed ||
            fixed->dwFileVersionMS != 0x00010004u || fixed->dwFileVersionLS != 0 ||
            fixed->dwProductVersionMS != 0x00010004u;
  const char *base = strrchr(path, '\\');
  const char *slash = strrchr(path, '/');
  if (!base || (slash && slash > base))
    base = slash;
  base = base ? base + 1 : path;
  const char *file_version = version_string(info, "FileVersion");
  const char *product_version = version_string(info, "ProductVersion");
  const char *description = version_string(info, "FileDescription");
  const char *original = version_string(info, "OriginalFilename");
  bad |= strcmp(file_version, "1.04") != 0 || strcmp(product_version, "1.04") != 0 ||
         !description[0] || _stricmp(original, base) != 0;
  printf("%s: version %s/%s, \"%s\", original name %s%s\n", path, file_version,
         product_version, description, original, bad ? " (wrong)" : "");
  return bad;
}

static int check(const char *path) {
  HMODULE m = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!m) {
    printf("%s: cannot be loaded (error %lu)\n", path, GetLastError());
    return 1;
  }
  int bad = 0;
  HRSRC group = FindResourceA(m, "TAVRINKIT", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
  if (!group) {
    printf("%s: no icon group TAVRINKIT\n", path);
    bad = 1;
  } else {
    const group_header *g = (const group_header *)LockResource(LoadResource(m, group));
    printf("%s: icon group TAVRINKIT with %u images:", path, g ? g->count : 0);
    static const unsigned sizes[] = {16, 24, 32, 48, 256};
    if (!g || g->count != sizeof sizes / sizeof sizes[0])
      bad = 1;
    for (int i = 0; g && i < g->count; i++) {
      const group_entry &e = g->entries[i];
      if (i < (int)(sizeof sizes / sizeof sizes[0]) &&
          (e.width ? e.width : 256u) != sizes[i])
        bad = 1;
      HRSRC icon =
          FindResourceA(m, MAKEINTRESOURCEA(e.id), MAKEINTRESOURCEA(3) /* RT_ICON */);
      printf(" %ux%u/%u%s", e.width ? e.width : 256, e.height ? e.height : 256, e.bits,
             icon ? "" : " (missing)");
      if (!icon)
        bad = 1;
    }
    printf("\n");
  }
  HRSRC man =
      FindResourceA(m, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24) /* RT_MANIFEST */);
  if (!man) {
    printf("%s: no manifest\n", path);
    bad = 1;
  } else {
    DWORD size = SizeofResource(m, man);
    const char *text = (const char *)LockResource(LoadResource(m, man));
    char copy[4096];
    snprintf(copy, sizeof copy, "%.*s", (int)size, text ? text : "");
    int invoker = strstr(copy, "level=\"asInvoker\"") != NULL;
    printf("%s: manifest %s\n", path, invoker ? "asInvoker" : "without asInvoker");
    if (!invoker)
      bad = 1;
  }
  FreeLibrary(m);
  return bad | check_version(path);
}

int main(int argc, char **argv) {
  int bad = argc < 2;
  for (int i = 1; i < argc; i++)
    bad |= check(argv[i]);
  return bad;
}
