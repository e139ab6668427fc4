/* Root-only folders, states of trees, planted records and the swapping
** user of the attack tests. */
#include "attack_tools.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "arduino_fixture.h"
#include "install/journal.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

const char kSecret[] = "root's own bytes, for root's eyes only";

const char *const kSecretFiles[] = {
    "1", "2", "victim", "keywords.txt", "tavrin.exe", "avr-gcc.exe", "Blink.pde"};
const char kSecretEmpty[] = "empty";

void make_root_only(const std::string &path) {
  make_dirs(path);
  chmod(path.c_str(), 0700);
  for (const char *name : kSecretFiles) {
    write_file(path + name, std::string(kSecret) + ": " + name + "\n");
    chmod((path + name).c_str(), 0644);
  }
  mkdir((path + kSecretEmpty).c_str(), 0755);
}

Scene make_scene(const std::string &base) {
  Scene s = {base + "ard/", base + "root-only/"};
  if (make_arduino_fixture(s.dir.c_str(), "0022", 0) != 0) {
    fprintf(stderr, "%s\n", fixture_error_text);
    abort();
  }
  hand_over(s.dir);
  make_root_only(s.secret);
  return s;
}

namespace {

/* FNV-1a: enough to tell two contents apart. */
unsigned long long hash_bytes(const std::string &bytes) {
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : bytes)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

/* The bytes of the regular file at path, never through a link; a FIFO is
** not waited for. false when it cannot be opened. */
bool read_here(const std::string &path, std::string *bytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bytes->clear();
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    bytes->append(buf, (size_t)n);
  close(fd);
  return n == 0;
}

/* Calls each(rel, st) for path and every entry below it, nothing
** followed; rel is "" for path itself, folders end in "/". */
void walk_here(
    const std::string &path, const std::string &rel,
    const std::function<void(const std::string &, const struct stat &)> &each) {
  struct stat st;
  std::string at = path + rel;
  if (lstat(at.c_str(), &st) != 0)
    return;
  each(rel, st);
  if (!S_ISDIR(st.st_mode))
    return;
  for (const std::string &n : folder_names(at)) {
    struct stat inner;
    std::string r = rel + n;
    if (lstat((path + r).c_str(), &inner) == 0 && S_ISDIR(inner.st_mode))
      r += "/";
    walk_here(path, r, each);
  }
}

std::string with_slash(const std::string &path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

} // namespace

std::string owned_state(const std::string &root) {
  struct stat st;
  std::string base = root;
  if (lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    base = with_slash(root);
  std::vector<std::string> lines;
  walk_here(base, "", [&](const std::string &rel, const struct stat &st) {
    char head[128];
    const char *kind = S_ISDIR(st.st_mode)   ? "folder"
                       : S_ISLNK(st.st_mode) ? "link"
                       : S_ISREG(st.st_mode) ? "file"
                                             : "other";
    snprintf(head, sizeof head, "%s %04o %d:%d %d names %lld bytes", kind,
             (unsigned)(st.st_mode & 07777), (int)st.st_uid, (int)st.st_gid,
             (int)st.st_nlink, S_ISDIR(st.st_mode) ? 0LL : (long long)st.st_size);
    std::string what;
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = readlink((base + rel).c_str(), target, sizeof target);
      what = " -> " + (n > 0 ? std::string(target, (size_t)n) : std::string("?"));
    } else if (S_ISREG(st.st_mode)) {
      std::string bytes;
      char h[32];
      snprintf(h, sizeof h, " %016llx",
               read_here(base + rel, &bytes) ? hash_bytes(bytes) : 0ull);
      what = h;
    }
    lines.push_back((rel.empty() ? "." : rel) + ": " + head + what);
  });
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string &l : lines)
    out += l + "\n";
  return out;
}

std::string secrets_readable(const std::string &dir) {
  std::string base = with_slash(dir), found;
  int r = run_unprivileged(
      [&]() {
        walk_here(base, "", [&](const std::string &rel, const struct stat &st) {
          std::string bytes;
          if (S_ISREG(st.st_mode) && read_here(base + rel, &bytes) &&
              bytes.find(kSecret) != std::string::npos)
            printf("the user can read root's bytes in \"%s\"\n", rel.c_str());
        });
        return 0;
      },
      &found);
  if (r != 0)
    found += "the unprivileged look into the folder failed\n";
  return found;
}

std::string not_owned_by(const std::string &dir, int uid) {
  std::string base = with_slash(dir), out;
  int count = 0;
  walk_here(base, "", [&](const std::string &rel, const struct stat &st) {
    if ((int)st.st_uid != uid && ++count <= 3)
      out +=
          (rel.empty() ? "." : rel) + " belongs to " + std::to_string(st.st_uid) + "\n";
  });
  if (count > 3)
    out += "and " + std::to_string(count - 3) + " more\n";
  return out;
}

std::string record_text(bool state, const std::vector<PlantedRecord> &records) {
  static txn_file f;
  memset(&f, 0, sizeof f);
  f.is_state = state ? 1 : 0;
  snprintf(f.run, sizeof f.run, "%s", "1-1");
  snprintf(f.payload, sizeof f.payload, "%s", txn_payload_stamp());
  for (const PlantedRecord &p : records) {
    txn_record &r = f.records[f.count++];
    r.kind = p.kind;
    r.saved = p.saved;
    r.size = p.size;
    r.crc = p.crc;
    snprintf(r.rel, sizeof r.rel, "%s", p.rel.c_str());
  }
  size_t size = 0;
  char *text = txn_format(&f, &size);
  std::string out = text ? std::string(text, size) : std::string();
  free(text);
  /* What the installer writes it reads back: a record it would refuse
  ** tests nothing. */
  static txn_file check;
  if (txn_parse(out.data(), out.size(), f.is_state, &check) != 0)
    out.clear();
  return out;
}

PlantedRecord installed_record(int saved, const std::string &bytes,
                               const std::string &rel) {
  uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.data()),
                    (uInt)bytes.size());
  return {'F', saved, (long long)bytes.size(), (uint32_t)crc, rel};
}

/* The last lines of text that fit in about cap bytes. */
static std::string tail_of(const std::string &text, size_t cap) {
  if (text.size() <= cap)
    return text;
  size_t from = text.find('\n', text.size() - cap);
  return "...\n" + text.substr(from == std::string::npos ? text.size() - cap : from + 1);
}

std::string what_it_did(const CliRun &r) {
  std::string status = r.signal ? "killed by signal " + std::to_string(r.signal)
                                : "exit " + std::to_string(r.status);
  return "the run: " + status + "\n--- its output:\n" + tail_of(r.out, 300) +
         "--- its errors:\n" + tail_of(r.err, 1500);
}

static std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos)
      nl = text.size();
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return lines;
}

std::string line_difference(const std::string &a, const std::string &b) {
  std::vector<std::string> la = lines_of(a), lb = lines_of(b);
  std::string out;
  int count = 0;
  for (const std::string &l : la)
    if (std::find(lb.begin(), lb.end(), l) == lb.end() && ++count <= 12)
      out += "- " + l + "\n";
  for (const std::string &l : lb)
    if (std::find(la.begin(), la.end(), l) == la.end() && ++count <= 12)
      out += "+ " + l + "\n";
  if (count > 12)
    out += "and " + std::to_string(count - 12) + " more lines\n";
  return out;
}

int exchange_names(const std::string &a, const std::string &b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

Swapper::Swapper(const std::vector<std::pair<std::string, std::string>> &pairs,
                 const std::string &start_after) {
  /* The count lives in memory both processes share: the swapper is killed,
  ** never asked to report. */
  void *shared = mmap(nullptr, sizeof(long), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  swaps_ = shared == MAP_FAILED ? nullptr : static_cast<volatile long *>(shared);
  if (!swaps_)
    return;
  *swaps_ = 0;
  fflush(nullptr);
  pid_t parent = getpid();
  child_.pid = fork_test_child();
  if (child_.pid != 0)
    return;
  if (become_unprivileged(parent) != 0)
    _exit(201);
  struct stat st;
  while (!start_after.empty() && lstat(start_after.c_str(), &st) != 0) {
  }
  for (;;)
    for (const auto &p : pairs)
      if (exchange_names(p.first, p.second) == 0)
        ++*swaps_;
}

long Swapper::stop() {
  child_.stop();
  if (swaps_) {
    total_ = *swaps_;
    munmap(const_cast<long *>(swaps_), sizeof(long));
    swaps_ = nullptr;
  }
  return total_;
}

Swapper::~Swapper() { stop(); }
