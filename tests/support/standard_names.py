#!/usr/bin/env python3
"""Fails when a source redefines a standard C or POSIX call, or when a
header is forced into every source again.

The file and console calls of the modules are named primitives with one
implementation per system (platform/files.h, platform/console.h). A
#define over a standard name, forced into every source with -include,
hides which implementation runs, and reaches code that never asked for it.
So no source below src/ may #define or #undef a standard call's name, and
no CMake file of the tree may give the compiler -include (or MSVC's /FI).
The POSIX constants that the Windows runtime lacks (O_CLOEXEC and the
like) are not calls: platform/files.h gives them where they are missing.

    standard_names.py ROOT          the tree's root
    standard_names.py --self-test   the check itself on planted lines
"""
import os
import re
import sys

import source_check
from source_check import code_of

# The standard calls (C, POSIX) that a module could be tempted to route.
CALLS = """
    open openat creat close read write lseek pread pwrite fsync fdatasync
    ftruncate truncate fcntl ioctl dup dup2 pipe
    stat lstat fstat fstatat mkdir mkdirat rmdir unlink unlinkat remove
    rename renameat link linkat symlink readlink access faccessat chmod
    fchmod chown fchown lchown utime utimes futimens realpath getcwd chdir
    mkdtemp mkstemp tmpfile opendir fdopendir readdir closedir rewinddir
    fopen fdopen freopen fclose fflush fread fwrite fgets fputs fputc putc
    puts putchar getc fgetc fseek ftell rewind fileno setvbuf
    printf fprintf vprintf vfprintf sprintf snprintf vsprintf vsnprintf
    dprintf perror strerror
    malloc calloc realloc free getenv setenv system popen pclose
    memcpy memmove memset memcmp memchr memmem strcpy strncpy strcat
    strlen strcmp strncmp strchr strrchr strstr strdup
""".split()

DEFINE = re.compile(r"^\s*#\s*(define|undef)\s+(\w+)")
# -include FILE, -includeFILE, /FI FILE, /FIFILE as a compiler option.
FORCED = re.compile(r"(?<![\w-])-include\b|(?:^|(?<=[\s\"]))/FI")
SOURCES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hpp")
# Not ours: the builds, the dependencies' sources the Windows build fetches.
SKIP_FOLDERS = {".git", "payload-src"}


def cmake_file(name):
    return name == "CMakeLists.txt" or name.endswith(".cmake")


def walk(root, folder):
    for here, folders, names in os.walk(os.path.join(root, folder)):
        folders[:] = sorted(f for f in folders
                            if f not in SKIP_FOLDERS and not f.startswith("build"))
        for name in sorted(names):
            yield os.path.join(here, name), name


def findings(root):
    found = []
    calls = set(CALLS)
    for path, name in walk(root, "src"):
        if not name.endswith(SOURCES):
            continue
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = DEFINE.match(code_of(line))
                if m and m.group(2) in calls:
                    found.append(f"{rel}:{number}: #{m.group(1)} of the standard "
                                 f"call {m.group(2)}: {line.strip()}")
    for path, name in walk(root, "."):
        if not cmake_file(name):
            continue
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if FORCED.search(line.split("#", 1)[0]):
                    found.append(f"{rel}:{number}: a forced include: {line.strip()}")
    return found


def self_test():
    """Each planted line is found, each allowed one is not."""
    cases = [
        ("src/platform/windows/a.h", "#define fopen(p, m) tk_fopen(p, m)\n", True),
        ("src/install/b.cpp", "  #  define rename tk_rename\n", True),
        ("src/cli/c.h", "#undef printf\n", True),
        ("src/cli/d.cpp", "#define fprintf(...) my_fprintf(__VA_ARGS__)\n", True),
        ("src/platform/CMakeLists.txt",
         '  "SHELL:-include ${CMAKE_CURRENT_SOURCE_DIR}/windows/compat.h")\n', True),
        ("tests/windows/CMakeLists.txt",
         "target_compile_options(t PUBLIC -include${X}/compat.h)\n", True),
        ("cmake/msvc.cmake", "set(CMAKE_CXX_FLAGS \"/FI compat.h\")\n", True),
        ("cmake/fw.cmake", "set(FW ${ROOT}/FIRMWARE)\n", False),
        ("src/platform/files.h", "#define O_CLOEXEC O_NOINHERIT\n", False),
        ("src/install/e.cpp", "#define BAR_WIDTH 30\n", False),
        ("src/install/f.cpp", "/* #define open tk_open was the old way */\n", False),
        ("src/install/g.cpp", "#define open_folder(p) tree_open(p, \"\", 0, 0)\n", False),
        ("src/platform/platform.h", "#define RegOpenKeyExA tk_RegOpenKeyExA\n", False),
        ("tests/h.cpp", "#define printf test_printf\n", False),
        ("CMakeLists.txt", "include(GoogleTest)\n", False),
        ("CMakeLists.txt", "# no -include of a header goes ahead of a source\n", False),
        ("src/CMakeLists.txt", "target_include_directories(a PRIVATE x)\n", False),
    ]
    return source_check.self_test(findings, cases)


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    found = findings(sys.argv[1])
    for line in found:
        print(line)
    print(f"{len(found)} standard calls redefined or headers forced into every source")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
