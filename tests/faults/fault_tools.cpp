/* Snapshots, runs of the installer, a small tmpfs and zip reading. */
#include "fault_tools.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <functional>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* The exit status of a child whose trace request was refused. */
const int kTraceRefused = 125;

void walk(const std::string &root, const std::string &rel, Tree *tree) {
  for (const std::string &n : folder_names(root + rel)) {
    std::string p = rel + n;
    if (p == ".tavrinkit")
      continue; /* the installer's own records, not the user's tree */
    struct stat st;
    if (lstat((root + p).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      (*tree)[p + "/"] = "";
      walk(root, p + "/", tree);
    } else {
      std::map<std::string, std::string> members;
      bool jar = p.size() > 4 && p.compare(p.size() - 4, 4, ".jar") == 0;
      if (st.st_size > (64 << 20)) {
        /* Too big to hold a second copy of: stands for itself by size. */
        (*tree)[p] = "large file of " + std::to_string((long long)st.st_size) + " bytes";
      } else if (jar && zip_members(root + p, &members)) {
        /* The members, not the bytes: an archive rewritten with the same
        ** members differs only in its time stamps. */
        std::string listing = "zip archive:\n";
        for (const auto &m : members)
          listing += m.first + " " + std::to_string(m.second.size()) + " " +
                     std::to_string(std::hash<std::string>()(m.second)) + "\n";
        (*tree)[p] = listing;
      } else {
        (*tree)[p] = read_file(root + p);
      }
    }
  }
}

[[noreturn]] void exec_cli(const std::string &dir, const std::vector<std::string> &args,
                           const CliOptions &o) {
  if (o.fsize_limit > 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {(rlim_t)o.fsize_limit, (rlim_t)o.fsize_limit};
    setrlimit(RLIMIT_FSIZE, &rl);
  }
  std::vector<std::string> all = {TK_CLI_PATH, "--dir", dir};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : all)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  execv(TK_CLI_PATH, argv.data());
  _exit(127);
}

void finish(ChildProcess *child, CliRun *r) {
  int status = 0;
  if (child->wait(&status) != 0)
    return;
  if (WIFEXITED(status))
    r->status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r->signal = WTERMSIG(status);
}

/* The last "k/N" of the progress lines in text, or -1. */
int last_entry_shown(const std::string &text) {
  size_t bar = text.rfind("] ");
  if (bar == std::string::npos)
    return -1;
  return atoi(text.c_str() + bar + 2);
}

CliRun run_plain(const std::string &dir, const std::vector<std::string> &args,
                 const CliOptions &o) {
  CliRun r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0)
    return r;
  fflush(nullptr);
  ChildProcess child(fork_test_child());
  if (child.pid < 0) {
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    return r;
  }
  if (child.pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    close(out[1]);
    close(err[1]);
    exec_cli(dir, args, o);
  }
  close(out[1]);
  close(err[1]);
  /* Both pipes at once, so neither fills up while the other is read. */
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *into[2] = {&r.out, &r.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; i++) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        into[i]->append(buf, (size_t)n);
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        open_fds--;
      }
    }
  }
  finish(&child, &r);
  return r;
}

/* The progress shown by the bytes at addr in the traced process (a line
** being written): the entry after the last "] " and the total after its
** "/". -1 and 0 when they show none. */
int entry_in_write(pid_t pid, unsigned long long addr, unsigned long long len,
                   int *total) {
  char buf[512];
  size_t n = len < sizeof buf - 1 ? (size_t)len : sizeof buf - 1;
  struct iovec local = {buf, n}, remote = {(void *)(uintptr_t)addr, n};
  ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  *total = 0;
  if (got <= 0)
    return -1;
  std::string text(buf, (size_t)got);
  int entry = last_entry_shown(text);
  size_t slash = text.find('/', text.rfind("] "));
  if (entry >= 0 && slash != std::string::npos)
    *total = atoi(text.c_str() + slash + 1);
  return entry;
}

/* Whether the call is one that changes a file or a folder (see
** CliOptions::kill_at_call); fd 0 to 2 are the terminal. */
bool is_change(const struct __ptrace_syscall_info &call) {
  static const unsigned long long changes[] = {
#ifdef SYS_unlink
      SYS_unlink,    SYS_rmdir,  SYS_link,      SYS_mkdir,    SYS_rename,
      SYS_symlink,   SYS_chmod,  SYS_creat,
#endif
      SYS_unlinkat,  SYS_linkat, SYS_mkdirat,   SYS_renameat, SYS_renameat2,
      SYS_symlinkat, SYS_fchmod, SYS_fchmodat,  SYS_fchown,   SYS_fchownat,
      SYS_ftruncate, SYS_fsync,  SYS_fdatasync, SYS_syncfs,   SYS_sync};
  unsigned long long nr = call.entry.nr;
  for (unsigned long long c : changes)
    if (nr == c)
      return true;
  if (nr == SYS_write || nr == SYS_pwrite64)
    return call.entry.args[0] > 2;
  unsigned long long flags = 0;
#ifdef SYS_open
  if (nr == SYS_open)
    flags = call.entry.args[1];
#endif
  if (nr == SYS_openat)
    flags = call.entry.args[2];
  return (flags & (O_CREAT | O_TRUNC)) != 0;
}

/* Everything the terminal still holds; with wait, until the program's end. */
void drain(int master, std::string *out, bool wait) {
  int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, wait ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
  char buf[4096];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break; /* nothing more now, or EIO once the program has gone */
    out->append(buf, (size_t)n);
  }
}

/* Under a pseudo-terminal and traced syscall by syscall: the program is
** held at each call, so it is killed exactly at the chosen point, however
** slow this side is. The progress line of the chosen entry arms the kill;
** it lands at that line, at the next write into a file, or at the next
** rename (a replace whose temporary file is complete), by o.kill_moment;
** or, with o.kill_at_call, at that changing call. */
CliRun run_killed(const std::string &dir, const std::vector<std::string> &args,
                  const CliOptions &o) {
  CliRun r;
  int master = -1;
  fflush(nullptr);
  pid_t parent = getpid();
  /* A session of its own (forkpty), so a group of its own too. */
  ChildProcess child(forkpty(&master, nullptr, nullptr, nullptr));
  pid_t pid = child.pid;
  if (pid < 0)
    return r;
  if (pid == 0) {
    die_with_parent(parent);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(kTraceRefused);
    raise(SIGSTOP); /* held until the parent has set the trace up */
    if (o.kill_at_call >= 0) {
      /* Traced to its end, where LeakSanitizer (in that build) would have
      ** to trace the process itself, which a traced process cannot. */
      const char *asan = getenv("ASAN_OPTIONS");
      std::string options = std::string(asan ? asan : "") + ":detect_leaks=0";
      setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
    exec_cli(dir, args, o);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool traced = WIFSTOPPED(status), ended = !traced;
  if (traced)
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           (void *)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  bool armed = false, killed = false, by_call = o.kill_at_call >= 0;
  int deliver = 0;
  while (traced && !killed) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, (void *)(long)deliver) != 0)
      break;
    deliver = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    drain(master, &r.out, false);
    if (!WIFSTOPPED(status)) {
      ended = true;
      break;
    }
    int sig = WSTOPSIG(status);
    if (sig == SIGTRAP) /* after exec */
      continue;
    if (sig != (SIGTRAP | 0x80)) {
      deliver = sig; /* a signal of its own: hand it on */
      continue;
    }
    struct __ptrace_syscall_info call;
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, (void *)sizeof call, &call) <= 0 ||
        call.op != PTRACE_SYSCALL_INFO_ENTRY)
      continue;
    unsigned long long nr = call.entry.nr, fd = call.entry.args[0];
    int shown = -1, total = 0;
    if (nr == SYS_write && fd == 2) /* the progress line is on standard error */
      shown = entry_in_write(pid, call.entry.args[1], call.entry.args[2], &total);
    if (by_call) {
      bool lock = o.count_locks && nr == SYS_fcntl && call.entry.args[1] == F_SETLK;
      if ((is_change(call) || lock) && r.calls++ >= o.kill_at_call) {
        killed = !o.while_held;
        if (o.while_held)
          o.while_held(nr); /* the program waits at the call meanwhile */
      }
    } else if (!armed && shown >= o.kill_at_entry) {
      armed = true;
      killed = o.kill_moment == KILL_AT_PROGRESS;
    } else if (armed) {
      killed = (o.kill_moment == KILL_AT_FILE_WRITE && nr == SYS_write && fd > 2) ||
               (o.kill_moment == KILL_AT_RENAME && is_rename(nr));
    }
    if (killed && o.kill_signal == SIGKILL) {
      kill(pid, SIGKILL);
    } else if (killed) {
      /* Untraced from here, with the signal: the program handles it. */
      ptrace(PTRACE_DETACH, pid, nullptr, (void *)(long)o.kill_signal);
      traced = false;
      ended = false;
    } else if (nr == SYS_exit_group || (!by_call && total > 0 && shown >= total)) {
      /* Past the last entry nothing is left to kill at: it finishes
      ** untraced (LeakSanitizer, in that build, traces the process itself
      ** at its end). */
      ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      traced = false;
    }
  }
  if (ended)
    child.pid = -1; /* reaped by the waits above */
  drain(master, &r.out, true);
  close(master);
  if (!ended) {
    finish(&child, &r);
  } else if (WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
    if (r.status == kTraceRefused)
      r.err = "tracing the installer was refused";
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  r.entries = last_entry_shown(r.out);
  return r;
}

} // namespace

bool is_rename(unsigned long long nr) {
#ifdef SYS_rename
  if (nr == SYS_rename)
    return true;
#endif
  return nr == SYS_renameat || nr == SYS_renameat2;
}

bool can_trace_children(void) {
  fflush(nullptr);
  ChildProcess child(fork_test_child());
  if (child.pid < 0)
    return false;
  if (child.pid == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      _exit(1);
    raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  bool stopped = WIFSTOPPED(status);
  if (stopped)
    child.stop(); /* killed as it is held, and reaped */
  else
    child.pid = -1; /* it ended, and the wait reaped it */
  return stopped;
}

Tree snapshot(const std::string &root) {
  Tree t;
  walk(root, "", &t);
  return t;
}

namespace {

void walk_stamps(const std::string &root, const std::string &rel, Tree *tree) {
  DIR *d = opendir((root + rel).c_str());
  if (!d)
    return;
  while (struct dirent *e = readdir(d)) {
    std::string p = rel + e->d_name;
    struct stat st;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
        p == ".tavrinkit" || lstat((root + p).c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      walk_stamps(root, p + "/", tree);
      continue;
    }
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04o %lld.%09ld", (unsigned)(st.st_mode & 07777),
             (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    (*tree)[p] = stamp;
  }
  closedir(d);
}

} // namespace

Tree file_stamps(const std::string &root) {
  Tree t;
  walk_stamps(root, "", &t);
  return t;
}

std::string tree_difference(const Tree &want, const Tree &got) {
  for (const auto &w : want) {
    auto g = got.find(w.first);
    if (g == got.end())
      return "missing " + w.first;
    if (g->second != w.second && g->second.size() < 80 && w.second.size() < 80)
      return "differs: " + w.first + " (\"" + g->second + "\", want \"" + w.second +
             "\")";
    if (g->second != w.second)
      return "content differs: " + w.first + " (" + std::to_string(g->second.size()) +
             " bytes, want " + std::to_string(w.second.size()) + ")";
  }
  for (const auto &g : got)
    if (!want.count(g.first))
      return "unexpected " + g.first;
  return "";
}

CliRun run_cli(const std::string &dir, const std::vector<std::string> &args,
               const CliOptions &o) {
  if (!o.unprivileged)
    return o.kill_at_entry >= 0 || o.kill_at_call >= 0 ? run_killed(dir, args, o)
                                                       : run_plain(dir, args, o);
  /* The child of run_unprivileged runs the program and hands back its
  ** status and output through its standard output. */
  CliOptions inner = o;
  inner.unprivileged = false;
  std::string packed;
  int rc = run_unprivileged(
      [&]() {
        CliRun r = run_cli(dir, args, inner);
        printf("%d %d %zu %zu\n", r.status, r.signal, r.out.size(), r.err.size());
        fwrite(r.out.data(), 1, r.out.size(), stdout);
        fwrite(r.err.data(), 1, r.err.size(), stdout);
        return 0;
      },
      &packed);
  CliRun r;
  size_t nl = packed.find('\n');
  size_t out_size = 0, err_size = 0;
  if (rc != 0 || nl == std::string::npos ||
      sscanf(packed.c_str(), "%d %d %zu %zu", &r.status, &r.signal, &out_size,
             &err_size) != 4 ||
      packed.size() != nl + 1 + out_size + err_size) {
    r.status = -1;
    r.err = "unprivileged run failed: " + packed;
    return r;
  }
  r.out = packed.substr(nl + 1, out_size);
  r.err = packed.substr(nl + 1 + out_size);
  return r;
}

SmallDisk::SmallDisk(const std::string &path, long size) : path_(path) {
  mkdir(path.c_str(), 0755);
  std::string opts = "size=" + std::to_string(size) + ",mode=0755";
  mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, opts.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_)
    umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

long SmallDisk::free_bytes() const {
  struct statvfs st;
  if (statvfs(path_.c_str(), &st) != 0)
    return -1;
  return (long)(st.f_bavail * st.f_frsize);
}

bool zip_members(const std::string &path, std::map<std::string, std::string> *out) {
  out->clear();
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &err);
  if (!za)
    return false;
  bool ok = true;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; ok && i < n; i++) {
    zip_stat_t st;
    zip_file_t *f = nullptr;
    ok = zip_stat_index(za, (zip_uint64_t)i, 0, &st) == 0 &&
         (f = zip_fopen_index(za, (zip_uint64_t)i, 0)) != nullptr;
    std::string bytes(ok ? (size_t)st.size : 0, '\0');
    ok = ok && zip_fread(f, &bytes[0], st.size) == (zip_int64_t)st.size;
    if (f)
      zip_fclose(f);
    if (ok)
      (*out)[st.name] = bytes;
  }
  zip_discard(za);
  return ok;
}

bool unzip_test(const std::string &path) {
  return run_command("unzip -tqq '" + path + "' >/dev/null 2>&1") == 0;
}
