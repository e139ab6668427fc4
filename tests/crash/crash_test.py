#!/usr/bin/env python3
"""Crash states of the command-line installer, rebuilt from its system calls.

A kill leaves the page cache to the next start, so it cannot show what a
power cut leaves. This test records the file-system calls of five runs with
strace (a fresh install, a reinstall over a committed one, an uninstall that
keeps the original of a file the user changed beside it, and
the start after an install and after a reinstall cut short, which roll them
back), replays them on a model of the folder, and at every call that changes
something builds the disk states that the persistence model below allows
there. Each one is written into a real temporary folder, the installer is
started on it, and the folder it leaves must be exactly the one before the
run or the one after it. The replay must give exactly the folder the run
left, or the test stops: a call it does not know stops it too.

Persistence model (what survives a power cut at a given call):
  - The folder as it was before the run is on the disk.
  - fsync of a file makes its bytes, size and mode durable; fdatasync its
    bytes and size.
  - fsync of a folder makes its names durable: which names it holds and the
    file or folder each one stands for. Nothing else makes a name durable:
    not the fsync of the file it names (no ext4 habit of committing the
    whole journal with any fsync is relied on), not a rename over an old
    file (no ext4 auto_da_alloc).
  - syncfs and sync make everything durable.
  - Anything not made durable may be lost, and every object (a file's
    content, a folder's names) reaches the disk by itself, in any order:
    at a crash each unsynced object is either at its last durable version
    or at its current one. A new file that was never synced is empty, a
    new folder that was never synced holds no names.
  - A rename is atomic: within one folder it is one change of that folder;
    between two folders both folders' sides reach the disk together (one
    transaction of a journaling file system), so while it is unsynced the
    two folders are kept or lost together, and the fsync of either folder
    makes the whole rename durable.
  - Times and owners are not compared; only names, bytes, modes and which
    names are hard links of one file.

States built at each call (deduplicated by the tree they give): all current
(a kill), all unsynced lost, and for each unsynced object (or pair of folders
joined by a rename) that one alone lost and that one alone kept; --pairs
adds every two of them, for a deeper look by hand (about four times the
states).

The next start is "--verify" after an install, a reinstall and a recovery
(every command recovers first; this one changes nothing else), and
"--uninstall" again after an uninstall, which is how an interrupted uninstall
is finished. What it leaves must equal the tree before or after the run
(after only, for the uninstall and the recovery), ignoring ".tavrinkit/lock"
and ".tavrinkit/last-run.log", which a committed installation keeps too, and
nothing else of ours may be left: no journal, temporary record, run/ or
original that the state does not name, no writer's temporary file, no
set-aside folder or record of an uninstall. It must say that it rolled a run
back when it gave files outside our folder their old bytes, never when the
run stays, and otherwise print what it prints on the tree it left (an
uninstall finished again: what it prints on the installed folder or on the
uninstalled one).

--check explores every state and fails on any violation. --ablation leaves
out each kind of sync in turn (grouped by what is synced and after which
change) and explores again: a sync is needed when states break the promise
without it that do not with it; the table SYNC_NEEDED must say the same.
"""

import argparse
import hashlib
import multiprocessing
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time

OURS = ".tavrinkit"
# A file the install replaces, which the user changes before the uninstall.
EDITED = "lib/keywords.txt"
# The copy of the program that the entry in the list of programs runs is
# written after the commit, outside the transaction: a state without it is
# an installation without an entry, which the next one makes again. What
# stands at its name must be the whole program, though (judge() checks).
UNINSTALLER = OURS + "/uninstall"
KEPT_BY_COMMIT = (OURS + "/lock", OURS + "/last-run.log", UNINSTALLER)
ROLLED_BACK = "rolled back"

# What each kind of sync is for: True when leaving it out must let a crash
# break the promise, False when the others already cover it (listed so that
# a sync added or removed in the code is looked at here).
SYNC_NEEDED = {
    # Before the journal: our folder's name, the kept copies' names, the
    # journal's bytes and its name (which makes run/'s name durable too).
    "fsync the Arduino folder after adding .tavrinkit": True,
    "fsync .tavrinkit/run/ after adding N": True,
    "fsync .tavrinkit/journal.tmp": True,
    "fsync .tavrinkit/ after renaming journal.tmp to journal": True,
    # The commit: what the run wrote, the originals, the state (whose
    # rename makes originals/'s name durable too).
    "syncfs": True,
    "fsync .tavrinkit/originals/ after adding N": True,
    "fsync .tavrinkit/state.tmp": True,
    # The journal's removal syncs the same folder next, and a crash between
    # the two finds the journal and the new state together (committed) or
    # the old state with the journal (rolled back).
    "fsync .tavrinkit/ after renaming state.tmp to state": False,
    "fsync .tavrinkit/ after removing journal": True,
    # The copy of the program that the entry in the list of programs runs:
    # its bytes before its name, so that a copy at that name is whole. Its
    # name is synced before the program writes the entry that names it,
    # which is outside the folder and this model.
    "fsync .tavrinkit/run/uninstall": True,
    "fsync .tavrinkit/ after renaming uninstall to uninstall": False,
    # The uninstall: the whole-disk sync right after the record of its
    # words is renamed into place makes them durable too.
    "fsync .tavrinkit/uninstalled.tmp": False,
    "fsync the Arduino folder after renaming .tavrinkit to .tavrinkit.removing": True,
    # A rename between two folders is atomic in the model: the record is in
    # the set-aside folder or beside it, and either is read.
    "fsync the Arduino folder after renaming uninstalled to .tavrinkit.uninstalled": False,
}

# ---------------------------------------------------------------- trees


def sha(data):
    return hashlib.sha1(data).hexdigest()


def snapshot(root):
    """The tree below root: sorted (path, kind, mode, bytes, link) rows, link
    naming the first path of a file with several names here."""
    rows = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        rel = os.path.relpath(dirpath, root)
        rel = "" if rel == "." else rel + "/"
        for name in sorted(dirnames + filenames):
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISDIR(st.st_mode):
                rows.append((rel + name, "d", mode, b"", st.st_ino))
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    rows.append((rel + name, "f", mode, f.read(), st.st_ino))
            else:
                raise RuntimeError("not a file or folder: " + path)
    return link_rows(rows)


def link_rows(rows):
    """rows with (path, kind, mode, bytes, inode): the inode replaced by the
    smallest path of that file when it has several names, else ""."""
    rows = sorted(rows)
    paths = {}
    for r in rows:
        if r[1] == "f":
            paths.setdefault(r[4], []).append(r[0])
    out = []
    for path, kind, mode, data, ino in rows:
        names = paths.get(ino, []) if kind == "f" else []
        out.append((path, kind, mode, data, names[0] if len(names) > 1 else ""))
    return tuple(out)


def tree_key(rows):
    """What is compared of a tree: no bytes, their hashes."""
    return tuple((p, k, m, sha(d) if k == "f" else "", l) for p, k, m, d, l in rows)


def tree_hash(rows):
    return sha(repr(tree_key(rows)).encode())


def normalised(key):
    """A tree key without what a committed installation keeps anyway."""
    rows = [r for r in key if r[0] not in KEPT_BY_COMMIT]
    if not any(r[0].startswith(OURS + "/") for r in rows):
        rows = [r for r in rows if r[0] != OURS]
    return tuple(rows)


def outside(key):
    """A tree key without our folder (nor which names are links)."""
    return tuple(r[:4] for r in key if r[0] != OURS and not r[0].startswith(OURS + "/"))


def materialise(rows, root):
    os.mkdir(root, 0o755)
    for path, kind, mode, data, link in rows:
        full = os.path.join(root, path)
        if kind == "d":
            os.mkdir(full, 0o755)
        elif link and link != path:
            os.link(os.path.join(root, link), full)
        else:
            with open(full, "wb") as f:
                f.write(data)
            os.chmod(full, mode)
    for path, kind, mode, _, _ in reversed(rows):
        if kind == "d":
            os.chmod(os.path.join(root, path), mode)


# ---------------------------------------------------------------- the trace

LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(\S+)(.*)$")

# Calls that change nothing on the disk (or only what is not compared).
HARMLESS = set("""
    newfstatat fstat stat lstat statx getcwd readlink readlinkat brk mprotect
    munmap rt_sigaction rt_sigprocmask rt_sigreturn pread64 preadv faccessat
    faccessat2 access getdents64 getdents ioctl getpid gettid getppid exit_group
    exit execve arch_prctl set_tid_address set_robust_list rseq prlimit64
    getrandom futex clock_gettime gettimeofday time uname getuid geteuid getgid
    getegid sysinfo fchown chown lchown fchownat utimensat futimens utime
    utimes flock madvise sched_getaffinity fadvise64 statfs fstatfs poll
    sigaltstack mremap prctl sched_yield nanosleep clock_nanosleep getresuid
    getresgid getpgrp getrlimit setrlimit sync_file_range
""".split())


def split_args(text):
    out, depth, cur = [], 0, []
    for ch in text:
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append("".join(cur).strip())
            cur = []
        else:
            cur.append(ch)
    if cur or out:
        out.append("".join(cur).strip())
    return out


def text_of(arg):
    """The bytes of a string argument that strace -xx printed."""
    if arg.endswith("..."):
        raise RuntimeError("a string of the trace was cut short: raise strace -s")
    if not (arg.startswith('"') and arg.endswith('"')):
        raise RuntimeError("not a string: " + arg[:80])
    body = arg[1:-1]
    if body and not re.fullmatch(r"(\\x[0-9a-f]{2})+", body):
        raise RuntimeError("unexpected string form: " + body[:80])
    return bytes.fromhex(body.replace("\\x", ""))


# The fields of openat2's struct open_how that strace prints; its resolve
# flags only narrow how the path is looked up, which the replay does by the
# names it has.
OPEN_HOW_FIELDS = {"flags", "mode", "resolve"}


def open_how(arg):
    """The fields of openat2's struct open_how as strace prints it:
    {flags=..., mode=..., resolve=...}."""
    if not (arg.startswith("{") and arg.endswith("}")):
        raise RuntimeError("not an open_how: " + arg[:80])
    how = {}
    for field in split_args(arg[1:-1]):
        key, eq, value = field.partition("=")
        if not eq or key not in OPEN_HOW_FIELDS:
            raise RuntimeError("an open_how field the crash test does not model: " + field)
        how[key] = value
    return how


def flags_of(arg):
    return set(arg.split("|"))


def number(arg):
    return int(arg, 8) if re.fullmatch(r"0[0-7]+", arg) else int(arg, 0)


class Desc:
    """An open file description: what it names and where it writes."""

    def __init__(self, ino, path, append):
        self.ino, self.path, self.append, self.offset = ino, path, append, 0


class Replay:
    """Replays a trace on a model of the folder below base (everything else is
    outside) and turns it into changes of files and folders by number:
      ("create", dir, name, ino, mode)   a new empty file
      ("mkdir", dir, name, ino, mode)    a new empty folder
      ("link", dir, name, ino)           a second name
      ("del", dir, name)                 unlink or rmdir
      ("rename", sdir, sname, ddir, dname, ino)
      ("data", ino, bytes)               a file's bytes after a write
      ("mode", ino, mode)
      ("sync", ino or None, call, label)
    each followed by the trace's line number and the call."""

    def __init__(self, base, rows, umask):
        self.base = base.rstrip("/")
        self.umask = umask
        self.kind, self.entries, self.data, self.mode = {}, {}, {}, {}
        self.next_ino = 1
        self.root = self.new_ino("d", 0o755)
        self.names = {self.root: ""}
        by_path = {}
        for path, kind, mode, data, link in rows:
            parent, name = self.parent_of(path)
            if kind == "f" and link and link in by_path:
                ino = by_path[link]
            else:
                ino = self.new_ino(kind, mode, data)
                by_path[path] = ino
                self.names[ino] = path + ("/" if kind == "d" else "")
            self.entries[parent][name] = ino
        self.initial = {i: dict(e) for i, e in self.entries.items()}
        self.initial_names = dict(self.names)
        self.initial_data = dict(self.data)
        self.initial_mode = dict(self.mode)
        self.fds = {n: Desc(None, "", True) for n in (0, 1, 2)}
        self.cwd = os.getcwd()
        self.changes = []
        self.pid = None
        self.line, self.lineno = "", 0

    # -- the model
    def new_ino(self, kind, mode, data=b""):
        ino = self.next_ino
        self.next_ino += 1
        self.kind[ino], self.mode[ino] = kind, mode
        if kind == "d":
            self.entries[ino] = {}
        else:
            self.data[ino] = bytes(data)
        return ino

    def parent_of(self, rel):
        parts = rel.split("/")
        d = self.root
        for p in parts[:-1]:
            d = self.entries[d][p]
        return d, parts[-1]

    def full(self, path, dirfd="AT_FDCWD"):
        if not path.startswith("/"):
            start = self.cwd if dirfd == "AT_FDCWD" else self.fds[number(dirfd)].path
            path = start + "/" + path
        return os.path.normpath(path)

    def rel(self, path, dirfd="AT_FDCWD"):
        """The path below base, "" for base itself, None outside."""
        path = self.full(path, dirfd)
        if path == self.base:
            return ""
        if path.startswith(self.base + "/"):
            return path[len(self.base) + 1:]
        return None

    def lookup(self, rel):
        d = self.root
        if rel == "":
            return d
        for p in rel.split("/"):
            if self.kind.get(d) != "d" or p not in self.entries[d]:
                return None
            d = self.entries[d][p]
        return d

    # -- the trace
    def read(self, lines):
        for n, line in enumerate(lines, 1):
            line = line.rstrip("\n")
            if not line or re.match(r"^\d+\s+(\+\+\+|---)", line):
                continue
            if "<unfinished ...>" in line or "resumed>" in line:
                raise RuntimeError("the trace interleaves calls of several threads")
            m = LINE.match(line)
            if not m:
                raise RuntimeError("unreadable trace line %d: %s" % (n, line[:120]))
            pid, call, args, ret = m.group(1), m.group(2), split_args(m.group(3)), m.group(4)
            if self.pid is None:
                self.pid = pid
            elif pid != self.pid:
                raise RuntimeError("a second process in the trace: " + line[:120])
            if ret.startswith("-") or ret == "?":
                continue  # a failed call changes nothing
            self.line = short_call(call, args, ret).replace(self.base, "DIR")
            self.lineno = n
            handler = getattr(self, "c_" + call, None)
            if handler:
                handler(args, number(ret) if ret[0].isdigit() else 0)
            elif call not in HARMLESS:
                raise RuntimeError("a call the crash test does not model: " + line[:120])

    def note(self, *change):
        self.changes.append(change + (self.lineno, self.line))

    def open_at(self, dirfd, path_arg, flags_arg, mode_arg, fd):
        path = text_of(path_arg).decode()
        flags = flags_of(flags_arg)
        full, rel = self.full(path, dirfd), self.rel(path, dirfd)
        if rel is None:
            self.fds[fd] = Desc(None, full, False)
            return
        ino = self.lookup(rel)
        if ino is None:
            if "O_CREAT" not in flags:
                raise RuntimeError("opened a missing file: " + rel)
            d, name = self.parent_of(rel)
            ino = self.new_ino("f", number(mode_arg) & ~self.umask)
            self.entries[d][name] = ino
            self.names[ino] = rel
            self.note("create", d, name, ino, self.mode[ino])
        elif "O_TRUNC" in flags and ("O_WRONLY" in flags or "O_RDWR" in flags):
            self.data[ino] = b""
            self.note("data", ino, b"")
        self.fds[fd] = Desc(ino, full, "O_APPEND" in flags)

    def c_openat(self, a, ret):
        self.open_at(a[0], a[1], a[2], a[3] if len(a) > 3 else "0", ret)

    def c_openat2(self, a, ret):
        how = open_how(a[2])
        self.open_at(a[0], a[1], how.get("flags", "O_RDONLY"), how.get("mode", "0"), ret)

    def c_open(self, a, ret):
        self.open_at("AT_FDCWD", a[0], a[1], a[2] if len(a) > 2 else "0", ret)

    def c_creat(self, a, ret):
        self.open_at("AT_FDCWD", a[0], "O_WRONLY|O_CREAT|O_TRUNC", a[1], ret)

    def write_at(self, desc, data, offset):
        old = self.data[desc.ino]
        if offset > len(old):
            old += b"\0" * (offset - len(old))
        self.data[desc.ino] = old[:offset] + data + old[offset + len(data):]
        self.note("data", desc.ino, self.data[desc.ino])

    def write_next(self, desc, data):
        if desc.append:
            desc.offset = len(self.data[desc.ino])
        self.write_at(desc, data, desc.offset)
        desc.offset += len(data)

    def c_write(self, a, ret):
        desc = self.fds[number(a[0])]
        if desc.ino is not None:
            self.write_next(desc, text_of(a[1])[:ret])

    def c_writev(self, a, ret):
        desc = self.fds[number(a[0])]
        if desc.ino is not None:
            parts = re.findall(r'iov_base=("[^"]*"(?:\.\.\.)?)', a[1])
            self.write_next(desc, b"".join(text_of(p) for p in parts)[:ret])

    def c_pwrite64(self, a, ret):
        desc = self.fds[number(a[0])]
        if desc.ino is not None:
            self.write_at(desc, text_of(a[1])[:ret], number(a[3]))

    def c_read(self, a, ret):
        desc = self.fds.get(number(a[0]))
        if desc:
            desc.offset += ret

    c_readv = c_read

    def c_lseek(self, a, ret):
        self.fds[number(a[0])].offset = ret

    def c_ftruncate(self, a, ret):
        desc = self.fds[number(a[0])]
        if desc.ino is not None:
            size, old = number(a[1]), self.data[desc.ino]
            self.data[desc.ino] = old[:size] + b"\0" * max(0, size - len(old))
            self.note("data", desc.ino, self.data[desc.ino])

    def c_close(self, a, ret):
        self.fds.pop(number(a[0]), None)

    def c_dup(self, a, ret):
        self.fds[ret] = self.fds[number(a[0])]

    c_dup2 = c_dup3 = c_dup

    def c_fcntl(self, a, ret):
        if a[1].startswith("F_DUPFD"):
            self.fds[ret] = self.fds[number(a[0])]

    def c_mmap(self, a, ret):
        fd = number(a[4])
        if fd >= 0 and "MAP_SHARED" in a[3] and "PROT_WRITE" in a[2] and \
                self.fds[fd].ino is not None:
            raise RuntimeError("a shared writable mapping of a file: not modelled")

    def mk(self, rel, mode):
        if rel is None:
            return
        d, name = self.parent_of(rel)
        ino = self.new_ino("d", number(mode) & ~self.umask)
        self.entries[d][name] = ino
        self.names[ino] = rel + "/"
        self.note("mkdir", d, name, ino, self.mode[ino])

    def c_mkdir(self, a, ret):
        self.mk(self.rel(text_of(a[0]).decode()), a[1])

    def c_mkdirat(self, a, ret):
        self.mk(self.rel(text_of(a[1]).decode(), a[0]), a[2])

    def remove(self, rel):
        if rel is None:
            return
        d, name = self.parent_of(rel)
        del self.entries[d][name]
        self.note("del", d, name)

    def c_unlink(self, a, ret):
        self.remove(self.rel(text_of(a[0]).decode()))

    c_rmdir = c_unlink

    def c_unlinkat(self, a, ret):
        self.remove(self.rel(text_of(a[1]).decode(), a[0]))

    def move(self, old, new, flags=""):
        if old is None and new is None:
            return
        if old is None or new is None or "RENAME_EXCHANGE" in flags:
            raise RuntimeError("a rename the crash test does not model: " + self.line)
        sd, sname = self.parent_of(old)
        dd, dname = self.parent_of(new)
        ino = self.entries[sd].pop(sname)
        self.entries[dd][dname] = ino
        self.names[ino] = new + ("/" if self.kind[ino] == "d" else "")
        self.note("rename", sd, sname, dd, dname, ino)

    def c_rename(self, a, ret):
        self.move(self.rel(text_of(a[0]).decode()), self.rel(text_of(a[1]).decode()))

    def c_renameat(self, a, ret):
        self.move(self.rel(text_of(a[1]).decode(), a[0]),
                  self.rel(text_of(a[3]).decode(), a[2]), a[4] if len(a) > 4 else "")

    c_renameat2 = c_renameat

    def hard_link(self, old, new):
        if old is None and new is None:
            return
        if old is None or new is None:
            raise RuntimeError("a link across the folder's edge: " + self.line)
        ino = self.lookup(old)
        d, name = self.parent_of(new)
        self.entries[d][name] = ino
        self.note("link", d, name, ino)

    def c_link(self, a, ret):
        self.hard_link(self.rel(text_of(a[0]).decode()), self.rel(text_of(a[1]).decode()))

    def c_linkat(self, a, ret):
        self.hard_link(self.rel(text_of(a[1]).decode(), a[0]),
                       self.rel(text_of(a[3]).decode(), a[2]))

    def set_mode(self, ino, mode):
        if ino is not None:
            self.mode[ino] = number(mode)
            self.note("mode", ino, self.mode[ino])

    def c_umask(self, a, ret):
        self.umask = number(a[0])

    def c_fchmod(self, a, ret):
        self.set_mode(self.fds[number(a[0])].ino, a[1])

    def c_chmod(self, a, ret):
        rel = self.rel(text_of(a[0]).decode())
        self.set_mode(None if rel is None else self.lookup(rel), a[1])

    def c_fchmodat(self, a, ret):
        rel = self.rel(text_of(a[1]).decode(), a[0])
        self.set_mode(None if rel is None else self.lookup(rel), a[2])

    def unmodelled(self, a, ret):
        raise RuntimeError("a call the crash test does not model: " + self.line)

    c_copy_file_range = c_sendfile = c_splice = c_fallocate = c_truncate = unmodelled
    c_clone = c_clone3 = c_fork = c_vfork = c_chdir = c_fchdir = unmodelled
    c_symlink = c_symlinkat = unmodelled

    def sync_of(self, a, call):
        desc = self.fds[number(a[0])]
        if desc.ino is not None:
            self.note("sync", desc.ino, call, self.sync_label(call, desc.ino))

    def c_fsync(self, a, ret):
        self.sync_of(a, "fsync")

    def c_fdatasync(self, a, ret):
        self.sync_of(a, "fdatasync")

    def c_syncfs(self, a, ret):
        self.note("sync", None, "syncfs", "syncfs")

    def c_sync(self, a, ret):
        self.note("sync", None, "sync", "sync")

    def sync_label(self, call, ino):
        """The kind of a sync, to leave out all syncs of one call site
        together: what is synced (our numbered files as N) and, for a folder,
        the last change made to it."""
        what = re.sub(r"/\d+$", "/N", self.names.get(ino, "?")) or "the Arduino folder"
        if self.kind[ino] == "d":
            for c in reversed(self.changes):
                if c[0] in ("create", "mkdir", "link") and c[1] == ino:
                    what += " after adding " + c[2]
                elif c[0] == "del" and c[1] == ino:
                    what += " after removing " + c[2]
                elif c[0] == "rename" and ino in (c[1], c[3]):
                    what += " after renaming %s to %s" % (c[2], c[4])
                else:
                    continue
                break
        return "%s %s" % (call, re.sub(r"\b\d+\b", "N", what))

    # -- the folder as the model has it now
    def rows(self):
        out = []

        def walk(d, prefix):
            for name, ino in self.entries[d].items():
                if self.kind[ino] == "d":
                    out.append((prefix + name, "d", self.mode[ino], b"", ino))
                    walk(ino, prefix + name + "/")
                else:
                    out.append((prefix + name, "f", self.mode[ino], self.data[ino], ino))

        walk(self.root, "")
        return link_rows(out)


def short_call(call, args, ret):
    shown = []
    for a in args[:4]:
        if a.startswith('"') and not a.endswith("..."):
            t = text_of(a)
            ok = len(t) < 160 and all(32 <= b < 127 for b in t)
            shown.append('"%s"' % t.decode() if ok else "<%d bytes>" % len(t))
        else:
            shown.append(a)
    return "%s(%s) = %s" % (call, ", ".join(shown), ret)


# ---------------------------------------------------------------- persistence


class Sim:
    """The persistence model over a replay's changes: each file's current and
    durable bytes and mode; each folder's current names and its changes,
    each durable or not (a rename between two folders is one change of
    both)."""

    def __init__(self, replay):
        self.r = replay
        self.cur_data = dict(replay.initial_data)
        self.dur_data = dict(replay.initial_data)
        self.cur_mode = dict(replay.initial_mode)
        self.dur_mode = dict(replay.initial_mode)
        self.cur = {d: dict(e) for d, e in replay.initial.items()}
        self.ops = {d: [] for d in replay.initial}
        self.dur_cache = {}
        self.names = dict(replay.initial_names)

    def dur(self, d):
        if d not in self.dur_cache:
            e = dict(self.r.initial.get(d, {}))
            for op, effects in self.ops[d]:
                if op["durable"]:
                    for eff in effects:
                        if eff[0] == "add":
                            e[eff[1]] = eff[2]
                        else:
                            e.pop(eff[1], None)
            self.dur_cache[d] = e
        return self.dur_cache[d]

    def dir_op(self, dirs_effects):
        op = {"durable": False, "dirs": tuple(d for d, _ in dirs_effects)}
        for d, effects in dirs_effects:
            self.ops[d].append((op, effects))
            for eff in effects:
                if eff[0] == "add":
                    self.cur[d][eff[1]] = eff[2]
                else:
                    self.cur[d].pop(eff[1], None)

    def apply(self, c, dropped):
        kind = c[0]
        if kind in ("create", "mkdir"):
            _, d, name, ino, mode = c[:5]
            if kind == "mkdir":
                self.cur[ino], self.ops[ino] = {}, []
            else:
                self.cur_data[ino] = self.dur_data[ino] = b""
            self.cur_mode[ino] = self.dur_mode[ino] = mode
            self.names[ino] = self.names[d] + name + ("/" if kind == "mkdir" else "")
            self.dir_op([(d, [("add", name, ino)])])
        elif kind == "link":
            self.dir_op([(c[1], [("add", c[2], c[3])])])
        elif kind == "del":
            self.dir_op([(c[1], [("del", c[2])])])
        elif kind == "rename":
            _, sd, sname, dd, dname, ino = c[:6]
            if sd == dd:
                self.dir_op([(sd, [("del", sname), ("add", dname, ino)])])
            else:
                self.dir_op([(sd, [("del", sname)]), (dd, [("add", dname, ino)])])
            self.names[ino] = self.names[dd] + dname + ("/" if ino in self.cur else "")
        elif kind == "data":
            self.cur_data[c[1]] = c[2]
        elif kind == "mode":
            self.cur_mode[c[1]] = c[2]
        elif kind == "sync" and c[3] not in dropped:
            self.sync(c[1], c[2])

    def sync(self, ino, call):
        if ino is None:
            self.dur_data.update(self.cur_data)
            self.dur_mode.update(self.cur_mode)
            for d in self.ops:
                for op, _ in self.ops[d]:
                    op["durable"] = True
            self.dur_cache.clear()
        elif ino in self.cur_data:
            self.dur_data[ino] = self.cur_data[ino]
            if call == "fsync":
                self.dur_mode[ino] = self.cur_mode[ino]
        else:
            for op, _ in self.ops[ino]:
                if not op["durable"]:
                    op["durable"] = True
                    for d in op["dirs"]:
                        self.dur_cache.pop(d, None)

    def units(self):
        """The unsynced objects, ("f", ino) or ("d", ino), in units: folders
        that an unsynced rename joins are one unit."""
        files = [[("f", i)] for i in sorted(self.cur_data)
                 if (self.cur_data[i], self.cur_mode[i]) != (self.dur_data[i], self.dur_mode[i])]
        dirs = [d for d in sorted(self.cur) if self.cur[d] != self.dur(d)]
        parent = {d: d for d in dirs}

        def find(x):
            while parent[x] != x:
                x = parent[x]
            return x

        for d in dirs:
            for op, _ in self.ops[d]:
                if not op["durable"] and len(op["dirs"]) == 2:
                    a, b = op["dirs"]
                    if a in parent and b in parent:
                        parent[find(a)] = find(b)
        groups = {}
        for d in dirs:
            groups.setdefault(find(d), []).append(("d", d))
        return files + list(groups.values())

    def describe(self, unit):
        out = []
        for kind, ino in unit:
            name = self.names.get(ino, "?")
            if kind == "d":
                out.append("folder " + (name or "(the Arduino folder)"))
            else:
                out.append("file " + name)
        return " + ".join(out)

    def tree(self, kept):
        """The tree when the objects in kept are current and all others at
        their durable version; kept None: all current."""
        rows, seen = [], set()

        def walk(d, prefix):
            if d in seen:
                raise RuntimeError("a folder reached twice in a crash state")
            seen.add(d)
            now = kept is None or ("d", d) in kept
            for name, ino in (self.cur[d] if now else self.dur(d)).items():
                if ino in self.cur:
                    rows.append((prefix + name, "d", self.cur_mode[ino], b"", ino))
                    walk(ino, prefix + name + "/")
                elif kept is None or ("f", ino) in kept:
                    rows.append((prefix + name, "f", self.cur_mode[ino], self.cur_data[ino], ino))
                else:
                    rows.append((prefix + name, "f", self.dur_mode[ino], self.dur_data[ino], ino))

        walk(self.r.root, "")
        return link_rows(rows)

    def states(self, pairs=False):
        """(description, rows) of the crash states the model allows now;
        pairs: also every two units lost alone and kept alone."""
        yield "all current (as a kill leaves it)", self.tree(None)
        units = self.units()
        if not units:
            return
        yield "every unsynced change lost", self.tree(set())
        if len(units) < 2:
            return
        everything = set(o for u in units for o in u)
        groups = list(units)
        if pairs:
            groups += [u + v for i, u in enumerate(units) for v in units[i + 1:]]
        for u in groups:
            yield "all current but %s lost" % self.describe(u), self.tree(everything - set(u))
            yield "every unsynced change lost but %s" % self.describe(u), self.tree(set(u))


# ---------------------------------------------------------------- the runs


class Run:
    """One recorded run: its trees before and after, its changes, and how the
    next start is judged."""

    def __init__(self, name, kind, args, next_args, before, after, replay, output):
        self.name, self.kind, self.args, self.next_args = name, kind, args, next_args
        self.before, self.after, self.replay, self.output = before, after, replay, output
        self.norm = {"before": normalised(tree_key(before)),
                     "after": normalised(tree_key(after))}
        self.accept = ("before", "after") if kind == "install" else ("after",)
        self.refs = {}


def run_cli(cli, base, args, timeout=60):
    env = dict(os.environ, LC_ALL="C", TZ="UTC",
               TAVRINKIT_REGISTRY_DIR=os.path.join(os.path.dirname(base), "registry"))
    p = subprocess.run([cli, "--dir", base] + args, stdin=subprocess.DEVNULL,
                       capture_output=True, env=env, timeout=timeout)
    def clean(b):
        return b.decode(errors="replace").replace(base, "DIR")

    return p.returncode, clean(p.stdout), clean(p.stderr)


def record(opt, work, name, kind, rows, args, next_args):
    """Runs the installer on a folder holding rows under strace."""
    folder = os.path.join(work, name.replace(" ", "-"))
    materialise(rows, folder)
    base = os.path.realpath(folder)
    trace = folder + ".trace"
    env = dict(os.environ, LC_ALL="C", TZ="UTC",
               TAVRINKIT_REGISTRY_DIR=os.path.join(work, "registry"))
    # Under LeakSanitizer the leak check at exit is a clone that strace
    # cannot follow; the runs judged on the crash states keep it.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    p = subprocess.run([opt.strace, "-f", "-qq", "-e", "signal=none", "-xx", "-s", "16777216",
                        "-o", trace, "--", opt.cli, "--dir", base] + args,
                       stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120)
    output = (p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"))
    if p.returncode not in (0, 1) or "strace:" in output[2]:
        raise RuntimeError("the %s under strace: exit %d\n%s%s" % ((name,) + output))
    after = snapshot(folder)
    replay = Replay(base, rows, opt.umask)
    with open(trace) as f:
        replay.read(f)
    model = tree_key(replay.rows())
    if model != tree_key(after):
        raise RuntimeError("the replay of the %s does not give the folder the run left:\n%s"
                           % (name, "\n".join(difference(model, tree_key(after), {}))))
    return Run(name, kind, args, next_args, rows, after, replay, output)


def difference(have, want, versions):
    """What have has that want has not, as short lines. versions names
    known versions of a file's bytes: {(path, hash): "as before"}."""
    a, b = {r[0]: r for r in have}, {r[0]: r for r in want}
    out = []
    for path in sorted(set(a) | set(b)):
        if path not in b:
            out.append("extra " + path + ("/" if a[path][1] == "d" else ""))
        elif path not in a:
            out.append("missing " + path + ("/" if b[path][1] == "d" else ""))
        elif a[path] != b[path]:
            ha, hb = a[path], b[path]
            if ha[3] != hb[3]:
                seen = versions.get((path, ha[3]))
                out.append("%s holds %s" % (path, seen or "other bytes"))
            if ha[2] != hb[2]:
                out.append("%s has mode %o, not %o" % (path, ha[2], hb[2]))
            if ha[4] != hb[4]:
                out.append("%s is %s" % (path, "a link of " + ha[4] if ha[4] else "no link"))
    return out


def ours_left(rows):
    """What the next start left of ours beyond a committed installation's
    files: temporaries, the journal, run/, originals the state does not
    name."""
    files = {r[0]: r for r in rows}
    named = set()
    state = files.get(OURS + "/state")
    if state:
        for line in state[3].decode(errors="replace").splitlines():
            m = re.match(r"F (\d+) ", line)
            if m:
                named.add(OURS + "/originals/" + m.group(1))
    allowed = set(KEPT_BY_COMMIT) | {OURS, OURS + "/state"} | named
    if named:
        allowed.add(OURS + "/originals")
    out = []
    for path, kind, _, data, _ in rows:
        leaf = path.rsplit("/", 1)[-1]
        if path.startswith(OURS + "/") or path == OURS:
            if path not in allowed:
                out.append(path + ("/" if kind == "d" else ""))
        elif re.match(r"^\..*\.tk\.tmp$", leaf) or re.search(r"\.tk[0-9a-f]{8}$", leaf):
            out.append(path)
        elif path.startswith(OURS + "."):
            out.append(path + ("/" if kind == "d" else ""))  # an uninstall's set-aside names
    for path in named:
        if path not in files:
            out.append("no " + path + " though the state names it")
    return out


# ---------------------------------------------------------------- judging

WORKER = {}


def worker_init(cli, work, runs):
    with open(cli, "rb") as f:
        program = f.read()
    WORKER.update(cli=cli, work=tempfile.mkdtemp(prefix="w", dir=work), runs=runs,
                  program=program)


def judge(job):
    """Starts the installer on one crash state; the problems it shows."""
    run_name, h, rows, crash_is, crash_outside = job
    run = WORKER["runs"][run_name]
    folder = os.path.join(WORKER["work"], "a")
    if os.path.exists(folder):
        shutil.rmtree(folder)
    materialise(rows, folder)
    problems = []
    try:
        rc, out, err = run_cli(WORKER["cli"], folder, run["next_args"], timeout=30)
    except subprocess.TimeoutExpired:
        return run_name, h, ["the next start did not end within 30 s"]
    left = snapshot(folder)
    key = normalised(tree_key(left))
    labels = [l for l in run["accept"] if key == run["norm"][l]]
    if not labels:
        diffs = [(len(d), l, d) for l in run["accept"]
                 for d in [difference(key, run["norm"][l], run["versions"])]]
        _, l, diff = min(diffs)
        what = ("neither the one before nor the one after the run; against the one %s:" % l
                if len(diffs) > 1 else "not the one %s the run:" % l)
        problems.append("the tree is %s %s" % (what, "; ".join(diff[:8]) +
                                               (" ..." if len(diff) > 8 else "")))
    problems += ["left " + p for p in ours_left(left)]
    kept = [r for r in left if r[0] == UNINSTALLER]
    if kept and kept[0][3] != WORKER["program"]:
        problems.append("%s is not the whole program" % UNINSTALLER)
    # It must say that it rolled a run back when it gave files outside our
    # folder their old bytes, and never when the run was kept (tidying our
    # folder alone may go either way). An uninstall finished again says
    # what it says on the installed folder or on the uninstalled one.
    if run["kind"] == "uninstall":
        expect = [run["refs"]["after"]] if crash_is["after"] else list(run["refs"].values())
        rolled = False
    elif labels:
        expect = [run["refs"][labels[0]]]
        undid = labels[0] == "before" or run["kind"] == "recovery"
        rolled = (crash_outside != outside(key)) if undid else False
        if undid and not rolled:
            rolled = None
    else:
        expect, rolled = [], None
    said = [l for l in err.splitlines() if ROLLED_BACK in l]
    rest = "".join(l + "\n" for l in err.splitlines() if ROLLED_BACK not in l)
    if rolled is not None and bool(said) != rolled:
        problems.append("it %s that it rolled a run back" % ("did not say" if rolled else "said"))
    if expect and (rc, out, rest) not in expect:
        problems.append("it " + output_difference((rc, out, rest), expect[0]))
    return run_name, h, problems


def output_difference(have, want):
    out = []
    if have[0] != want[0]:
        out.append("exited %d, not %d" % (have[0], want[0]))
    for name, h, w in (("printed", have[1], want[1]), ("said on stderr", have[2], want[2])):
        extra = [l for l in h.splitlines() if l not in w.splitlines()]
        missing = [l for l in w.splitlines() if l not in h.splitlines()]
        if extra:
            out.append("%s %s" % (name, " / ".join(repr(l) for l in extra)))
        if missing:
            out.append("%s not %s" % (name, " / ".join(repr(l) for l in missing)))
    return "; ".join(out) or "printed its lines in another order"


def version_names(run):
    """Names for the bytes a file had before and after the run."""
    names = {}
    for label, rows in (("before", run.before), ("after", run.after)):
        for r in tree_key(rows):
            if r[1] == "f":
                names.setdefault((r[0], r[3]), "its bytes " + label + " the run")
    names.update({(r[0], sha(b"")): "no bytes (empty)" for r in tree_key(run.after)})
    return names


# ---------------------------------------------------------------- exploring


def explore(run, dropped=frozenset(), pairs=False):
    """The distinct crash states of a run: {hash: [rows, first point, how many
    points give it]} and the number of states built."""
    sim = Sim(run.replay)
    found, built = {}, 0
    for c in run.replay.changes:
        sim.apply(c, dropped)
        for desc, rows in sim.states(pairs):
            built += 1
            h = tree_hash(rows)
            if h in found:
                found[h][2] += 1
            else:
                found[h] = [rows, (c[-2], c[-1], desc), 1]
    return found, built


def cut_short(run):
    """The install cut short at its latest: everything current just before
    its commit begins (its first whole-disk sync, original or state)."""
    sim = Sim(run.replay)
    last = sim.tree(None)
    for c in run.replay.changes:
        if (c[0] == "sync" and c[1] is None) or re.search(r"\.tavrinkit/(originals|state)", c[-1]):
            break
        sim.apply(c, frozenset())
        last = sim.tree(None)
    return last


def judge_all(pool, runs, states, verdicts):
    """Judges every (run, hash) of states not judged yet; fills verdicts."""
    jobs = []
    for run in runs:
        for h, (rows, _, _) in states[run.name].items():
            if (run.name, h) not in verdicts:
                crash = normalised(tree_key(rows))
                jobs.append((run.name, h, rows, {l: crash == run.norm[l] for l in run.norm},
                             outside(crash)))
                verdicts[(run.name, h)] = None
    for run_name, h, problems in pool.imap_unordered(judge, jobs, chunksize=4):
        verdicts[(run_name, h)] = problems
    return len(jobs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--cli", required=True)
    ap.add_argument("--fixture", required=True)
    ap.add_argument("--strace", default="strace")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--keep", help="work in this folder and keep it")
    ap.add_argument("--pairs", action="store_true",
                    help="also states with two unsynced objects lost or kept (slower)")
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true")
    mode.add_argument("--ablation", action="store_true")
    opt = ap.parse_args()
    if not shutil.which(opt.strace):
        print("strace is missing: scripts/install-deps.sh --tests installs it")
        return 1
    opt.umask = 0o022
    os.umask(opt.umask)
    started = time.monotonic()
    work = opt.keep or tempfile.mkdtemp(prefix="tk-crash-")
    if opt.keep:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    work = os.path.realpath(work)
    try:
        return check(opt, work, started)
    finally:
        if not opt.keep:
            shutil.rmtree(work, ignore_errors=True)


def check(opt, work, started):
    fixture = os.path.join(work, "fixture")
    subprocess.run([opt.fixture, fixture, "0022"], check=True, stdout=subprocess.DEVNULL)
    # A core header of an earlier release that this one retires.
    with open(os.path.join(fixture, "hardware/arduino/cores/arduino/retired.h"), "w") as f:
        f.write("/* retired */\n")
    clean = snapshot(fixture)
    fresh = record(opt, work, "fresh install", "install", clean, [], ["--verify"])
    again = record(opt, work, "reinstall", "install", fresh.after, [], ["--verify"])
    # The uninstall meets a file the user changed after installing, whose
    # original it keeps beside it.
    edited = [(r[0], r[1], r[2], b"the user's own keywords\n", r[4])
              if r[0] == EDITED else r for r in fresh.after]
    if edited == fresh.after:
        raise RuntimeError("the install wrote no " + EDITED)
    runs = [fresh, again,
            record(opt, work, "uninstall", "uninstall", edited, ["--uninstall"],
                   ["--uninstall"])]
    # The start after an install (and a reinstall) cut short at its latest,
    # with every change made and nothing committed.
    for run in (fresh, again):
        runs.append(record(opt, work, "recovery of " + run.name, "recovery", cut_short(run),
                           ["--verify"], ["--verify"]))
        if ROLLED_BACK not in runs[-1].output[2]:
            raise RuntimeError("the %s rolled nothing back: %r" % (runs[-1].name, runs[-1].output))
    ref = os.path.join(work, "ref")
    for run in runs:
        for label, rows in (("before", run.before), ("after", run.after)):
            shutil.rmtree(ref, ignore_errors=True)
            materialise(rows, ref)
            run.refs[label] = run_cli(opt.cli, ref, run.next_args)
    shared = {r.name: {"kind": r.kind, "next_args": r.next_args, "accept": r.accept,
                       "norm": r.norm, "refs": r.refs, "versions": version_names(r)}
              for r in runs}
    pool = multiprocessing.get_context("fork").Pool(opt.jobs, worker_init,
                                                    (opt.cli, work, shared))
    verdicts = {}
    states, counts = {}, {}
    for run in runs:
        states[run.name], counts[run.name] = explore(run, pairs=opt.pairs)
    judge_all(pool, runs, states, verdicts)
    bad = {(r.name, h) for r in runs for h in states[r.name] if verdicts[(r.name, h)]}
    print("Crash states (points = calls that change the disk):")
    for run in runs:
        points = sum(1 for c in run.replay.changes)
        syncs = sum(1 for c in run.replay.changes if c[0] == "sync")
        nbad = sum(1 for h in states[run.name] if (run.name, h) in bad)
        print("  %-28s %3d points, %2d syncs, %5d states built, %4d distinct, %d violating"
              % (run.name, points, syncs, counts[run.name], len(states[run.name]), nbad))
    status = 0
    if opt.check:
        status = report_violations(runs, states, verdicts)
    else:
        status = ablation(pool, runs, states, verdicts, bad)
    pool.close()
    pool.join()
    print("%d states judged in %.1f s" % (len(verdicts), time.monotonic() - started))
    return status


def report_violations(runs, states, verdicts):
    total, kinds = 0, {}
    for run in runs:
        for h, (rows, (lineno, call, desc), n) in states[run.name].items():
            problems = verdicts[(run.name, h)]
            if not problems:
                continue
            total += 1
            print("\nVIOLATION in the %s, at trace line %d: %s\n  state: %s%s"
                  % (run.name, lineno, call, desc,
                     " (and %d more points give this state)" % (n - 1) if n > 1 else ""))
            for p in problems:
                print("  - " + p)
                kinds[(run.name, p)] = kinds.get((run.name, p), 0) + 1
    if kinds:
        print("\nWhat went wrong, by run (states):")
        for (name, p), n in sorted(kinds.items(), key=lambda k: (k[0][0], -k[1])):
            print("  %-26s %4d  %s" % (name, n, p[:160]))
    print("\n%d passed, %d failed" % (sum(len(states[r.name]) for r in runs) - total, total))
    return 1 if total else 0


def ablation(pool, runs, states, verdicts, bad):
    labels = sorted({c[3] for r in runs for c in r.replay.changes if c[0] == "sync"})
    status = 0
    print("\nEach kind of sync left out:")
    passed = failed = 0
    for label in labels:
        dropped = {}
        for run in runs:
            dropped[run.name], _ = explore(run, frozenset([label]))
        judge_all(pool, runs, dropped, verdicts)
        new = [(run, h) for run in runs for h in dropped[run.name]
               if verdicts[(run.name, h)] and (run.name, h) not in bad]
        needed = bool(new)
        expected = SYNC_NEEDED.get(label)
        verdict = "needed" if needed else "redundant"
        line = "  %-9s %s" % (verdict, label)
        if new:
            run, h = new[0]
            rows, (lineno, call, desc), _ = dropped[run.name][h]
            line += ("\n            without it: %d new violating states, e.g. the %s at line %d"
                     " %s, %s: %s" % (len(new), run.name, lineno, call, desc,
                                      verdicts[(run.name, h)][0]))
        if expected is None:
            line += "\n            NOT IN THE TABLE SYNC_NEEDED of crash_test.py"
        elif expected != needed:
            line += "\n            THE TABLE SAYS %s" % ("needed" if expected else "redundant")
        ok = expected == needed
        passed, failed = passed + ok, failed + (not ok)
        print(line)
    for label in sorted(set(SYNC_NEEDED) - set(labels)):
        print("  the table's %r is in no trace any more" % label)
        failed += 1
    print("\n%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
