/*
** Fault injection with real faults: the command-line installer runs on
** stand-in Arduino 0022 folders that hold some of the user's own files,
** and meets a disk that fills up, a SIGKILL, or files in its way. After
** each fault (and, after a kill, the next start of the installer on the
** folder) the folder is exactly as it was before the run: every file and
** folder, the archive's members, boards.txt (the installer's own records
** in ".tavrinkit/" aside). Where the run can go on afterwards, a second
** install over the same folder must give exactly the tree of an install
** into a fresh folder.
*/
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "arduino_fixture.h"
#include "fault_tools.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

const std::vector<std::string> kArgs = {"--libraries", "all"};
const char kJar[] = "lib/pde.jar";
const char kBoards[] = "hardware/tavrin/boards.txt";
const char kOldBoards[] = "uno.name=Mine\r\ntavrin2.name=Old\r\n# mine\r\n";

/* A stand-in Arduino 0022 folder with the user's own board definitions,
** library and an old core header: things an install must keep or replace
** whole. */
void make_folder(const std::string &dir) {
  ASSERT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0) << fixture_error_text;
  write_file(dir + kBoards, kOldBoards);
  write_file(dir + "libraries/MyLib/MyLib.h", "// the user's own library\n");
  write_file(dir + "hardware/tavrin/cores/tavrin/Arduino.h", "// an old core header\n");
}

/* The folder before any install and after a clean one, and the members of
** its archive in both states. */
struct Reference {
  Tree before, after;
  std::map<std::string, std::string> old_members, new_members;
};

const Reference &reference() {
  static Reference *ref = nullptr;
  if (ref)
    return *ref;
  ref = new Reference;
  TempDir t;
  std::string dir = t / "ard/";
  make_folder(dir);
  ref->before = snapshot(dir);
  EXPECT_TRUE(zip_members(dir + kJar, &ref->old_members));
  CliRun r = run_cli(dir, kArgs);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ref->after = snapshot(dir);
  EXPECT_TRUE(zip_members(dir + kJar, &ref->new_members));
  return *ref;
}

/* A temporary file of an interrupted replace: the writer's ".NAME.PID-N.tmp"
** beside its target, or libzip's "NAME.XXXXXX" beside the archive. */
bool is_temporary(const std::string &rel) {
  std::string base = rel.substr(rel.rfind('/') + 1);
  if (base.size() > 5 && base[0] == '.' && base.compare(base.size() - 4, 4, ".tmp") == 0)
    return true;
  std::string jar = std::string(kJar) + ".";
  return rel.size() == jar.size() + 6 && rel.compare(0, jar.size(), jar) == 0;
}

/* tree without the temporary files of interrupted replaces. */
Tree without_temporaries(const Tree &tree, std::vector<std::string> *found = nullptr) {
  Tree out;
  for (const auto &e : tree) {
    if (is_temporary(e.first)) {
      if (found)
        found->push_back(e.first);
    } else {
      out.insert(e);
    }
  }
  return out;
}

/* The first line of text. */
std::string first_line(const std::string &text) {
  return text.substr(0, text.find('\n'));
}

/* The first message of the command-line installer on standard error
** without the program's name before it; a message without that name is
** returned as it is, marked, so that no expected message equals it. */
std::string first_message(const std::string &err) {
  static const std::string prefix = "tavrinkit-install: ";
  std::string line = first_line(err);
  if (line.compare(0, prefix.size(), prefix) != 0)
    return "(without the program's name) " + line;
  return line.substr(prefix.size());
}

/* Whether line is one of the file writer's, the merge's or the archive
** patcher's messages about a real target of the install below dir. */
bool writer_message(const std::string &line, const std::string &dir) {
  static const char *const forms[] = {"Unable to write file \"%\".",
                                      "Error while writing to file \"%\".",
                                      "Error after writing to file \"%\".",
                                      "Error closing file \"%\".",
                                      "Unable to create directory \"@\".",
                                      "Could not create directory \"@\"!",
                                      "Unable to write \"%\".",
                                      "Error while writing \"%\".",
                                      "Error after writing \"%\".",
                                      "Unable to write changes to \"lib/pde.jar\", *",
                                      "Unable to write to \"lib/pde.jar\", *"};
  const Reference &ref = reference();
  for (const char *form : forms) {
    std::string f = form;
    size_t hole = f.find_first_of("%@*");
    std::string head = f.substr(0, hole);
    if (line.compare(0, head.size(), head) != 0)
      continue;
    if (f[hole] == '*')
      return true;
    std::string tail = f.substr(hole + 1);
    if (line.size() < head.size() + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string name = line.substr(head.size(), line.size() - head.size() - tail.size());
    if (f[hole] == '@') {
      /* Folders are named with the whole path. */
      if (name.compare(0, dir.size(), dir) != 0)
        continue;
      name = name.substr(dir.size());
      if (!name.empty() && name.back() != '/')
        name += '/';
    }
    if (ref.after.count(name))
      return true;
  }
  return false;
}

/* The system's reasons of a full disk and of a file-size limit. */
const char kFull[] = "The disk is full.";
const char kTooLarge[] = "The file is larger than the system allows.";

/* Whether line is one of the writer's messages followed by the reason. */
bool writer_message_for(const std::string &line, const std::string &dir,
                        const std::string &reason) {
  std::string tail = " " + reason;
  return line.size() > tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
         writer_message(line.substr(0, line.size() - tail.size()), dir);
}

/* Whether line says that the record that lets the run be undone could not
** be written: a disk too full for it stops the run before any change. */
bool journal_message(const std::string &line) {
  return line.rfind("Unable to write \".tavrinkit/", 0) == 0 ||
         line.rfind("Unable to keep a copy of ", 0) == 0 ||
         line.rfind("Unable to create the folder \".tavrinkit/", 0) == 0;
}

/* A second install over dir gives the tree of a clean one, apart from
** temporary files of the interrupted run, which are added to leftovers. */
void expect_install_completes(const std::string &dir,
                              std::vector<std::string> *leftovers = nullptr) {
  CliRun again = run_cli(dir, kArgs);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(
      tree_difference(reference().after, without_temporaries(snapshot(dir), leftovers)),
      "");
}

} // namespace

/* ---- a full disk ---- */

/* A tmpfs that fills up at eight points spread over the install: the run
** stops with the writer's message, nothing is lost, and once space is
** back an install completes the folder. */
TEST(FullDisk, StopsWithTheWritersMessageAndLosesNothing) {
  TempDir t;
  std::string root = t / "disk";
  SmallDisk disk(root, 16L << 20);
  if (!disk.ok())
    GTEST_SKIP() << "this machine refuses to mount a tmpfs (FileSizeLimit covers it)";
  std::string dir = root + "/ard/";
  std::string filler = root + "/filler";

  /* What a whole install takes on this disk, temporary copies included. */
  make_folder(dir);
  long before = disk.free_bytes();
  ASSERT_EQ(run_cli(dir, kArgs).status, 0);
  long need = before - disk.free_bytes();
  ASSERT_GT(need, 0);

  int stopped = 0;
  const int kPoints = 8;
  for (int j = 0; j < kPoints; j++) {
    long room = need * j / kPoints;
    SCOPED_TRACE("room for " + std::to_string(room) + " of " + std::to_string(need) +
                 " bytes");
    remove_tree(dir);
    unlink(filler.c_str());
    make_folder(dir);
    Tree old = snapshot(dir);
    int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    long fill = disk.free_bytes() - room;
    ASSERT_EQ(fill > 0 ? posix_fallocate(fd, 0, fill) : 0, 0);
    close(fd);

    CliRun r = run_cli(dir, kArgs);
    if (r.status == 0) {
      EXPECT_EQ(tree_difference(reference().after, snapshot(dir)), "");
      continue;
    }
    stopped++;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(writer_message_for(first_message(r.err), dir, kFull) ||
                journal_message(first_message(r.err)))
        << first_message(r.err);
    EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    unlink(filler.c_str());
    expect_install_completes(dir);
  }
  EXPECT_GE(stopped, kPoints - 2);
}

/* Where no tmpfs can be had, a file-size limit gives real write failures
** (EFBIG) instead: every file or archive copy past the limit fails. */
TEST(FullDisk, FileSizeLimitStopsWithTheWritersMessageAndLosesNothing) {
  const long limits[] = {0, 100, 1000, 4000, 12000};
  for (long limit : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    TempDir t;
    std::string dir = t / "ard/";
    make_folder(dir);
    Tree old = snapshot(dir);
    CliOptions o;
    o.fsize_limit = limit ? limit : 1; /* 0 would mean no limit */
    CliRun r = run_cli(dir, kArgs, o);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(writer_message_for(first_message(r.err), dir, kTooLarge) ||
                journal_message(first_message(r.err)))
        << first_message(r.err);
    EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    expect_install_completes(dir);
  }
}

/* ---- pulling the plug ---- */

/* SIGKILL at kPoints entries spread over a whole install, landing in turn
** at the entry's progress line, inside its first file write and just before
** its first rename; returns the temporary files that the second installs
** left in place. */
std::vector<std::string> kill_at_points(const int kPoints) {
  int killed = 0;
  std::vector<std::string> leftovers;
  for (int j = 0; j < kPoints; j++) {
    int entry = (2 * j + 1) * PAYLOAD_COUNT / (2 * kPoints);
    SCOPED_TRACE("kill at entry " + std::to_string(entry));
    TempDir t;
    std::string dir = t / "ard/";
    make_folder(dir);
    Tree old = snapshot(dir);
    CliOptions o;
    o.kill_at_entry = entry;
    o.kill_moment = (KillMoment)(j % 3);
    CliRun r = run_cli(dir, kArgs, o);
    if (r.signal == SIGKILL) {
      killed++;
      /* The next start on the folder finds the journal, undoes the run and
      ** says so; the tree is then exactly the one before the run. */
      CliRun restart = run_cli(dir, {"--dry-run"});
      EXPECT_NE(restart.err.find("was rolled back"), std::string::npos) << restart.err;
      EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
    }
    std::vector<std::string> found;
    expect_install_completes(dir, &found);
    for (const std::string &f : found)
      leftovers.push_back("entry " + std::to_string(entry) + ": " + f);
  }
  EXPECT_GE(killed, kPoints - 2);
  return leftovers;
}

TEST(PullThePlug, KillAtTwentyPointsLosesNothingAndAnInstallCompletes) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  kill_at_points(20);
}

/* Ctrl+C or a termination signal during the run: the entry in progress
** ends, the run is undone, and the program says so and exits 128 + the
** signal, leaving the folder exactly as it was. */
TEST(PullThePlug, CtrlCAndSigtermUndoTheRun) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the signals need it";
  struct {
    int sig;
    int entry;
    KillMoment moment;
  } cases[] = {
      {SIGINT, PAYLOAD_COUNT / 5, KILL_AT_PROGRESS},
      {SIGTERM, PAYLOAD_COUNT / 2, KILL_AT_FILE_WRITE},
      {SIGINT, PAYLOAD_COUNT - 5, KILL_AT_RENAME},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("signal " + std::to_string(c.sig) + " at entry " +
                 std::to_string(c.entry));
    TempDir t;
    std::string dir = t / "ard/";
    make_folder(dir);
    Tree old = snapshot(dir);
    CliOptions o;
    o.kill_at_entry = c.entry;
    o.kill_moment = c.moment;
    o.kill_signal = c.sig;
    CliRun r = run_cli(dir, kArgs, o);
    EXPECT_EQ(r.status, 128 + c.sig) << r.out;
    EXPECT_NE(r.out.find("Stopped by signal " + std::to_string(c.sig) + "."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("The Arduino folder was left as it was"), std::string::npos)
        << r.out;
    EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));
  }
}

/* A killed replace leaves its temporary file beside the target; the next
** install should not leave it there for good. Ten points: a third of the
** kills land just before a rename, with the temporary file complete. */
TEST(PullThePlug, LeavesNoTemporaryFiles) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  std::vector<std::string> leftovers = kill_at_points(10);
  std::string all;
  for (const std::string &l : leftovers)
    all += l + "\n";
  EXPECT_EQ(all, "") << "temporary files still there after a second install";
}

/* ---- files in the way ---- */

namespace {

/* The first class entry of the version and the word the patcher uses for
** it against the fresh folder's archive. */
std::string first_class_message() {
  for (int i = 0; i < PAYLOAD_COUNT; i++) {
    std::string name = payload_names[i];
    const std::string prefix = "0022/WINDOWS/";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < 6 ||
        name.compare(name.size() - 6, 6, ".class") != 0)
      continue;
    std::string member = name.substr(prefix.size());
    bool has = reference().old_members.count(member) > 0;
    return std::string("Unable to write changes to \"lib/pde.jar\", ") +
           (has ? "replacing" : "adding") + " object \"" + member + "\".";
  }
  return "no class entry";
}

/* Makes path impossible to replace, as a file that another program holds
** open is on Windows: a bind mount of the file onto itself (a rename over a
** mount point fails), else the immutable attribute. False when neither can
** be had here. */
bool lock_file(const std::string &path) {
  if (mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0)
    return true;
  return run_command("chattr +i '" + path + "' 2>/dev/null") == 0;
}

void unlock_file(const std::string &path) {
  if (umount2(path.c_str(), MNT_DETACH) != 0)
    run_command("chattr -i '" + path + "' 2>/dev/null");
}

struct WayCase {
  const char *what;
  /* Changes the fresh folder; false when this machine cannot make the fault. */
  std::function<bool(const std::string &dir)> setup;
  bool unprivileged;
  int status;
  /* The expected first line of standard error ("%s" is the folder). */
  std::function<std::string(const std::string &dir)> message;
  /* Undoes what the removal of the folder cannot get past. */
  std::function<void(const std::string &dir)> cleanup;
};

std::string fill(const std::string &form, const std::string &dir) {
  std::string out = form;
  size_t at = out.find("%s");
  if (at != std::string::npos)
    out.replace(at, 2, dir);
  return out;
}

} // namespace

TEST(InTheWay, EachEndsWithItsMessageAndLosesNothing) {
  const WayCase cases[] = {
      {"a plain file where hardware/tavrin/ must go",
       [](const std::string &d) {
         remove_tree(d + "hardware/tavrin");
         write_file(d + "hardware/tavrin", "a file in the way\n");
         return true;
       },
       false, 1,
       [](const std::string &d) {
         return fill("Unable to create directory \"%shardware/tavrin/\". "
                     "A file stands where a folder is needed.",
                     d);
       },
       nullptr},
      {"a read-only lib/keywords.txt",
       [](const std::string &d) {
         return chmod((d + "lib/keywords.txt").c_str(), 0444) == 0;
       },
       true, 1,
       [](const std::string &) {
         return std::string(
             "Unable to write file \"lib/keywords.txt\". Access is denied.");
       },
       nullptr},
      {"a read-only libraries/ folder",
       [](const std::string &d) { return chmod((d + "libraries").c_str(), 0555) == 0; },
       true, 1,
       [](const std::string &d) {
         return fill(
             "Unable to create directory \"%slibraries/Bounce/\". Access is denied.", d);
       },
       nullptr},
      {"lib/pde.jar locked", [](const std::string &d) { return lock_file(d + kJar); },
       false, 1,
       [](const std::string &) {
         return first_class_message() + " The file is in use by another program.";
       },
       [](const std::string &d) { unlock_file(d + kJar); }},
      {"lib/pde.jar replaced by a directory",
       [](const std::string &d) {
         unlink((d + kJar).c_str());
         write_file(d + kJar + "/inside.txt", "not an archive\n");
         return true;
       },
       false, 2,
       [](const std::string &d) {
         return fill("Not a supported Arduino folder: \"%s\" "
                     "(supported: 0022, 0023, 1.0-rc2).",
                     d);
       },
       nullptr},
      {"hardware/tavrin/boards.txt is a directory",
       [](const std::string &d) {
         unlink((d + kBoards).c_str());
         write_file(d + kBoards + "/inside.txt", "the user's file\n");
         return true;
       },
       false, 1,
       [](const std::string &) {
         return std::string("Error while reading \"hardware/tavrin/boards.txt\". "
                            "A folder stands where the file should be.");
       },
       nullptr},
  };
  for (const WayCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string dir = t / "ard/";
    make_folder(dir);
    if (c.unprivileged)
      hand_over(dir);
    if (!c.setup(dir)) {
      /* Some faults need mounts or file attributes a machine may refuse. */
      printf("note: this machine cannot make the fault \"%s\"; case left out\n", c.what);
      continue;
    }
    Tree old = snapshot(dir);
    CliOptions o;
    o.unprivileged = c.unprivileged;
    CliRun r = run_cli(dir, kArgs, o);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(first_message(r.err), c.message(dir));
    /* Undone, or for a folder that is not recognised never touched. */
    EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the folder is not as it was";
    if (c.cleanup)
      c.cleanup(dir);
  }
}

/* A 200 MB boards.txt of the user's lines is merged whole: every line the
** merge keeps is there, in order, followed by the payload's file. */
TEST(InTheWay, HugeBoardsFileIsMergedWhole) {
  TempDir t;
  /* In memory where a tmpfs can be had: 600 MB through a disk is slow. */
  SmallDisk disk(t / "disk", 1L << 30);
  std::string dir = disk.ok() ? t / "disk/ard/" : t / "ard/";
  make_folder(dir);
  const std::string mine = "uno.name=Mine, one of many\n";
  const std::string ours = "tavrin9.name=An old one\n";
  std::string big;
  big.reserve(200u << 20);
  size_t lines = 0;
  while (big.size() < (200u << 20)) {
    big += (lines % 1000 == 999) ? ours : mine;
    lines++;
  }
  write_file(dir + kBoards, big);
  size_t kept = (lines - lines / 1000) * mine.size();
  big.clear();
  big.shrink_to_fit();

  CliRun r = run_cli(dir, kArgs);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string merged = read_file(dir + kBoards);
  int entry = payload_find("0022/boards.txt");
  ASSERT_GE(entry, 0);
  std::string payload((const char *)payload_data[entry], payload_sizes[entry]);
  ASSERT_EQ(merged.size(), kept + payload.size());
  EXPECT_EQ(merged.compare(kept, payload.size(), payload), 0);
  for (size_t at = 0; at < kept; at += mine.size() * 997)
    ASSERT_EQ(merged.compare(at, mine.size(), mine), 0) << "at byte " << at;
  merged.clear();
  merged.shrink_to_fit();
  Tree now = snapshot(dir);
  now.erase(kBoards);
  Tree want = reference().after;
  want.erase(kBoards);
  EXPECT_EQ(tree_difference(want, now), "");
}

/* ---- the 259-character limit ---- */

namespace {

/* A folder below t whose path is exactly length characters (with its
** trailing "/"), made of components of at most 100 characters. */
std::string folder_of_length(const TempDir &t, size_t length) {
  std::string dir = t.path();
  while (dir.size() < length) {
    size_t left = length - dir.size();
    size_t part = left - 1 > 100 ? 100 : left - 1;
    if (left - 1 - part == 1)
      part--; /* never leave a single "/" to add */
    dir += std::string(part ? part : 1, 'p') + "/";
  }
  return dir;
}

size_t longest_install_path() {
  size_t longest = 0;
  for (const auto &e : reference().after)
    longest = std::max(longest, e.first.size());
  return longest;
}

} // namespace

/* Where the longest path of the install is exactly 259 characters the
** install completes; one character more and it stops with a message, writes
** no file under a cut name and loses nothing. */
TEST(PathLimit, InstallAtTheLimitAndOneBeyond) {
  size_t longest = longest_install_path();
  for (size_t extra = 0; extra < 2; extra++) {
    SCOPED_TRACE("longest path " + std::to_string(259 + extra) + " characters");
    TempDir t;
    std::string dir = folder_of_length(t, 259 - longest + extra);
    ASSERT_EQ(dir.size() + longest, 259 + extra);
    make_folder(dir);
    Tree old = snapshot(dir);
    CliRun r = run_cli(dir, kArgs);
    if (extra == 0) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(tree_difference(reference().after, snapshot(dir)), "");
    } else {
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(first_line(r.err).find("its path is too long"), std::string::npos)
          << first_line(r.err);
      EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    }
  }
}
