/*
** Tools of the fault-injection tests: snapshots of a folder tree, running
** the command-line installer with a file-size limit, as an unprivileged
** user or under a pseudo-terminal and traced to kill it at a given point, a small
** tmpfs to fill up, and a look inside a zip archive.
*/
#ifndef TK_FAULT_TOOLS_H
#define TK_FAULT_TOOLS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

/* A folder tree: relative path -> content; folders end in "/" and have an
** empty content. */
typedef std::map<std::string, std::string> Tree;

/* Everything below root (which ends in "/"). A ".jar" file that opens as a
** zip archive is listed by its members (name, size, hash of the bytes); a
** file over 64 MB by its size alone. */
Tree snapshot(const std::string &root);

/* What a tree's files keep besides their bytes: path -> permission bits and
** modification time (nanoseconds) of every file and link below root; the
** installer's own records and the folders' own times (which any removal in
** them changes) are left out. */
Tree file_stamps(const std::string &root);

/* The first difference between two trees, or "" when they are equal. */
std::string tree_difference(const Tree &want, const Tree &got);

struct CliRun {
  int status = -1;  /* exit status, -1 when killed */
  int signal = 0;   /* the signal that ended it, or 0 */
  int entries = -1; /* under a pseudo-terminal: the last entry shown */
  int calls = 0;    /* traced by calls: the changing calls it entered */
  std::string out;  /* standard output (and error under a terminal) */
  std::string err;  /* standard error */
};

/* Where a kill lands once the progress line of the chosen entry is being
** written: at that line (the entries before are done), at the next write
** into a file, or at the next rename (a temporary file complete, not yet
** in place). */
enum KillMoment { KILL_AT_PROGRESS, KILL_AT_FILE_WRITE, KILL_AT_RENAME };

struct CliOptions {
  long fsize_limit = 0;   /* RLIMIT_FSIZE in bytes, SIGXFSZ ignored; 0: none */
  int kill_at_entry = -1; /* SIGKILL at the kill moment of this entry: the
                             program is traced and held there, so the kill
                             lands exactly */
  KillMoment kill_moment = KILL_AT_PROGRESS;
  int kill_signal = 9;       /* the signal sent there (SIGKILL; SIGINT or SIGTERM
                                are delivered as the tracing ends, and the
                                program goes on to handle them) */
  bool unprivileged = false; /* run as the unprivileged user */
  /* SIGKILL as the program enters its kill_at_call-th (from 0) call that
  ** changes a file or a folder: a write into a file, a link, rename,
  ** unlink, mkdir or rmdir, a file made or truncated, a sync, a change of
  ** permission bits or owner. Traced under a pseudo-terminal like the kills
  ** at an entry (kill_at_entry is then not looked at); a number past its
  ** last call lets it end, with CliRun::calls counting them. */
  int kill_at_call = -1;
  /* With kill_at_call: no kill; from that call on, the program is held at
  ** each changing call while this runs (given the call's system call
  ** number), then goes on. */
  std::function<void(unsigned long long nr)> while_held;
  /* With kill_at_call: each lock it takes (fcntl F_SETLK) counts as a
  ** changing call too. */
  bool count_locks = false;
};

/* Whether the system call number nr is a rename of any kind. */
bool is_rename(unsigned long long nr);

/* Whether this machine lets a test trace its children (ptrace), which the
** kills need. */
bool can_trace_children(void);

/* Runs the installer with --dir dir and the extra arguments. */
CliRun run_cli(const std::string &dir, const std::vector<std::string> &args,
               const CliOptions &options = CliOptions());

/* A tmpfs of size bytes mounted on path (created); unmounted and removed
** by the destructor. ok() is false when the system refused the mount. */
class SmallDisk {
public:
  SmallDisk(const std::string &path, long size);
  ~SmallDisk();
  bool ok() const { return mounted_; }
  /* Bytes an unprivileged writer could still put on it. */
  long free_bytes() const;

private:
  std::string path_;
  bool mounted_ = false;
};

/* The members of the zip archive at path, opened with libzip's consistency
** check; false when it does not open or a member cannot be read. */
bool zip_members(const std::string &path, std::map<std::string, std::string> *out);

/* True when `unzip -tqq` finds the archive sound. */
bool unzip_test(const std::string &path);

#endif
