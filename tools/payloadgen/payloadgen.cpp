/*
** payloadgen: turns a payload folder and its list file into the constant
** payload table that the installer embeds.
**
**   payloadgen PAYLOAD_DIR LIST_FILE OUT_DIR
**
** The list file names one entry per line, in table order (empty lines and
** lines that begin with "#" are ignored). The generator checks the naming
** rules that the installer relies on and refuses the whole payload, naming
** the entry, when one is broken. It writes OUT_DIR/payload_table.S, which
** embeds every file's bytes with the assembler's .incbin (fast to build even
** for megabytes), and OUT_DIR/payload_table.cpp with the names, pointers and
** sizes. Outputs are rewritten only when their text changes.
*/
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string name;
  std::string path; /* the file's path on disk */
  unsigned long size;
  unsigned long offset; /* into the embedded blob */
};

int failures = 0;

void fail(const char *fmt, const std::string &name, const char *extra = "") {
  fprintf(stderr, "payloadgen: ");
  fprintf(stderr, fmt, name.c_str(), extra);
  fputc('\n', stderr);
  failures++;
}

/* A relative name with "/" only: no leading "/", no backslash, no drive
** letter, no empty, "." or ".." component. */
bool check_name(const std::string &n) {
  if (n.empty()) {
    fail("entry \"%s\": empty name", n);
    return false;
  }
  if (n[0] == '/') {
    fail("entry \"%s\": name begins with \"/\"", n);
    return false;
  }
  if (n.find('\\') != std::string::npos) {
    fail("entry \"%s\": name holds a backslash", n);
    return false;
  }
  if (n.size() >= 2 && n[1] == ':' &&
      ((n[0] >= 'A' && n[0] <= 'Z') || (n[0] >= 'a' && n[0] <= 'z'))) {
    fail("entry \"%s\": name begins with a drive letter", n);
    return false;
  }
  size_t start = 0;
  for (;;) {
    size_t slash = n.find('/', start);
    std::string part =
        n.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") {
      fail("entry \"%s\": empty, \".\" or \"..\" path component", n);
      return false;
    }
    if (slash == std::string::npos)
      return true;
    start = slash + 1;
  }
}

void list_files(const std::string &dir, const std::string &rel,
                std::set<std::string> &out) {
  DIR *d = opendir(dir.c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..")
      continue;
    std::string full = dir + "/" + n;
    std::string r = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode))
      list_files(full, r, out);
    else
      out.insert(r);
  }
  closedir(d);
}

/* Writes text to path unless the file already holds exactly that text, so
** that an unchanged payload does not make the build recompile the table. */
bool write_if_changed(const std::string &path, const std::string &text) {
  FILE *f = fopen(path.c_str(), "rb");
  if (f) {
    std::string old;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
      old.append(buf, n);
    fclose(f);
    if (old == text)
      return true;
  }
  std::string tmp = path + ".tmp";
  f = fopen(tmp.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

std::string c_string(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
    } else if (c < 32 || c >= 127) {
      char b[8];
      snprintf(b, sizeof b, "\\%03o", c);
      out += b;
    } else {
      out += (char)c;
    }
  }
  return out + "\"";
}

std::string asm_string(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

const char kCriteria[] = "/WINDOWS/directory_criteria.txt";
const char kLocations[] = "/WINDOWS/locations.txt";

} // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: payloadgen PAYLOAD_DIR LIST_FILE OUT_DIR\n");
    return 2;
  }
  std::string dir = argv[1], list = argv[2], out = argv[3];

  FILE *lf = fopen(list.c_str(), "rb");
  if (!lf) {
    fprintf(stderr, "payloadgen: cannot read list file %s\n", list.c_str());
    return 1;
  }
  std::vector<Entry> entries;
  std::set<std::string> names;
  char line[4096];
  bool too_long = false; /* inside a line longer than the buffer */
  while (fgets(line, sizeof line, lf)) {
    size_t n = strlen(line);
    bool complete = n > 0 && line[n - 1] == '\n';
    if (too_long || (!complete && !feof(lf))) {
      /* Refused rather than split into two names. */
      if (!too_long) {
        line[60] = 0;
        fail("entry \"%s...\": name longer than the list's 4094-character limit",
             std::string(line));
      }
      too_long = !complete;
      continue;
    }
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
      line[--n] = 0;
    if (n == 0 || line[0] == '#')
      continue;
    std::string name = line;
    if (!check_name(name))
      continue;
    if (!names.insert(name).second) {
      fail("entry \"%s\": listed twice", name);
      continue;
    }
    Entry e{name, dir + "/" + name, 0, 0};
    struct stat st;
    if (stat(e.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fail("entry \"%s\": listed but no such file in the payload folder", name);
      continue;
    }
    e.size = (unsigned long)st.st_size;
    entries.push_back(e);
  }
  fclose(lf);

  /* Every file in the folder must be listed, so nothing is left out by
  ** accident. The list file itself may live in the folder. */
  std::set<std::string> present;
  list_files(dir, "", present);
  std::string list_real;
  {
    char *r = realpath(list.c_str(), nullptr);
    if (r) {
      list_real = r;
      free(r);
    }
  }
  for (const std::string &p : present) {
    if (names.count(p))
      continue;
    char *r = realpath((dir + "/" + p).c_str(), nullptr);
    bool is_list = r && list_real == r;
    free(r);
    if (!is_list)
      fail("file \"%s\" is in the payload folder but not in the list", p);
  }

  /* Versions: a digit-led name belongs to the version named by its first
  ** component, which needs its recognition rules and location keys. */
  std::vector<std::string> prefixes;
  std::vector<std::string> first_entry; /* of each prefix, to name it */
  std::set<std::string> with_criteria, with_locations;
  for (const Entry &e : entries) {
    if (e.name[0] < '0' || e.name[0] > '9')
      continue;
    std::string p = e.name.substr(0, e.name.find('/'));
    bool known = false;
    for (const std::string &q : prefixes)
      known = known || q == p;
    if (!known) {
      prefixes.push_back(p);
      first_entry.push_back(e.name);
    }
    if (e.name == p + kCriteria)
      with_criteria.insert(p);
    if (e.name == p + kLocations)
      with_locations.insert(p);
  }
  for (const Entry &e : entries) {
    if (e.name[0] < '0' || e.name[0] > '9')
      continue;
    std::string p = e.name.substr(0, e.name.find('/'));
    if (!with_criteria.count(p)) {
      fail("entry \"%s\": version %s has no WINDOWS/directory_criteria.txt", e.name,
           p.c_str());
      with_criteria.insert(p); /* one message per version */
    }
    if (!with_locations.count(p)) {
      fail("entry \"%s\": version %s has no WINDOWS/locations.txt", e.name, p.c_str());
      with_locations.insert(p);
    }
  }
  for (size_t i = 0; i < prefixes.size(); i++) {
    const std::string &p = prefixes[i];
    if (p.size() > 63)
      fail("entry \"%s\": version prefix longer than 63 characters", first_entry[i]);
    for (const std::string &q : prefixes)
      if (p != q && q.compare(0, p.size(), p) == 0) {
        std::string why = "\"" + p + "\" begins version prefix \"" + q + "\"";
        fail("entry \"%s\": version prefix %s", first_entry[i], why.c_str());
      }
  }

  if (failures) {
    fprintf(stderr, "payloadgen: %d problem(s); payload refused\n", failures);
    return 1;
  }

  /* The blob: every file's bytes back to back, each at a 4-byte boundary. */
  std::string s;
  s += "/* Generated by payloadgen: the payload's bytes. */\n";
  s += "#if defined(_WIN32)\n  .section .rdata,\"dr\"\n#else\n"
       "  .section .rodata\n#endif\n";
  s += "  .p2align 4\n  .globl payload_blob\n  .globl _payload_blob\n"
       "payload_blob:\n_payload_blob:\n";
  /* Each file is framed by two labels, and the assembler checks that it
  ** read as many bytes as the table's size says: a file changed between
  ** this run and the assembling stops the build instead of shifting every
  ** later entry's bytes. */
  unsigned long offset = 0;
  size_t index = 0;
  for (Entry &e : entries) {
    e.offset = offset;
    std::string n = std::to_string(index++);
    char *r = realpath(e.path.c_str(), nullptr);
    s += ".Lentry" + n + ":\n  .incbin " + asm_string(r ? r : e.path) + "\n";
    free(r);
    s += ".Lend" + n + ":\n  .if (.Lend" + n + " - .Lentry" + n + ") - " +
         std::to_string(e.size) + "\n  .error " +
         asm_string("payload file changed during the build, run it again: " + e.name) +
         "\n  .endif\n";
    offset += e.size;
    unsigned long pad = (4 - offset % 4) % 4;
    if (pad) {
      s += "  .zero " + std::to_string(pad) + "\n";
      offset += pad;
    }
  }
  s += "  .byte 0\n";
  s += "#if defined(__ELF__)\n  .section .note.GNU-stack,\"\",%progbits\n"
       "#endif\n";

  std::string c;
  c += "/* Generated by payloadgen: the payload table. */\n";
  c += "#include \"payload/payload.h\"\n\n";
  c += "extern \"C\" const unsigned char payload_blob[];\n\n";
  c += "const int PAYLOAD_COUNT = " + std::to_string(entries.size()) + ";\n\n";
  c += "const char *const payload_names[] = {\n";
  for (const Entry &e : entries)
    c += "    " + c_string(e.name) + ",\n";
  c += "    nullptr};\n\nconst unsigned char *const payload_data[] = {\n";
  for (const Entry &e : entries)
    c += "    payload_blob + " + std::to_string(e.offset) + ",\n";
  c += "    nullptr};\n\nconst uint32_t payload_sizes[] = {\n";
  for (const Entry &e : entries)
    c += "    " + std::to_string(e.size) + "u,\n";
  c += "    0u};\n";

  if (!write_if_changed(out + "/payload_table.S", s) ||
      !write_if_changed(out + "/payload_table.cpp", c)) {
    fprintf(stderr, "payloadgen: cannot write to %s\n", out.c_str());
    return 1;
  }
  return 0;
}
