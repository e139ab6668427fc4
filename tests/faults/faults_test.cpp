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
#include <sys/syscall.h>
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
  /* The copy of the program kept for the list of programs is written after
  ** the commit (FileSizeLimit.TheCopyOfTheProgramAfterTheCommit): the
  ** points are spread over the installation itself. */
  struct stat copy;
  ASSERT_EQ(stat((dir + ".tavrinkit/uninstall").c_str(), &copy), 0);
  long need = before - disk.free_bytes() - (long)copy.st_size;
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

/* A file-size limit that every installed file fits under but the copy of
** the program does not: the installation stands (status 0, the folder as
** a whole install leaves it), only without its copy and so without an
** entry in the list of programs, which a warning says; nothing of the
** copy is left behind. */
TEST(FullDisk, TheCopyOfTheProgramAfterTheCommit) {
  TempDir t;
  std::string dir = t / "ard/";
  make_folder(dir);
  setenv("TAVRINKIT_REGISTRY_DIR", (t / "hive/").c_str(), 1);
  struct stat program;
  ASSERT_EQ(stat(TK_CLI_PATH, &program), 0);
  CliOptions o;
  o.fsize_limit = (long)program.st_size - 1;
  CliRun r = run_cli(dir, kArgs, o);
  unsetenv("TAVRINKIT_REGISTRY_DIR");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tavrinkit-install: warning: No entry was made in the list of programs: "
            "\".tavrinkit/uninstall\" is missing.\n");
  Tree want = reference().after, got = snapshot(dir);
  want.erase(".tavrinkit/uninstall");
  EXPECT_EQ(tree_difference(want, got), "");
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/uninstall"));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit/run"));
  EXPECT_EQ(read_file(t / "hive/user.hive").find(dir.substr(0, dir.size() - 1)),
            std::string::npos);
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

/* ---- pulling the plug on the recovery and on the uninstall ---- */

namespace {

/* Spread points in [from, to): count of them, or every one when fewer. */
std::vector<int> spread(int from, int to, int count) {
  std::vector<int> points;
  for (int j = 0; j < count && from + j < to; j++)
    points.push_back(to - from <= count ? from + j
                                        : from + (2 * j + 1) * (to - from) / (2 * count));
  return points;
}

/* The names an uninstall may leave of ours at the top of the folder. */
std::string ours_left(const std::string &dir) {
  std::string left;
  for (const char *name : {".tavrinkit", ".tavrinkit.removing", ".tavrinkit.uninstalled"})
    if (file_exists(dir + name))
      left += std::string(name) + " ";
  return left;
}

/* What the user changed after installing, which uninstall must keep: one
** byte of an installed file (its size the same), whose original it keeps
** beside it; an installed file that replaced an original, with the name
** for it beside it taken by the user's own file; one that was new with the
** install; and a file of their own in a folder the install made. */
const char kEdited[] = "lib/keywords.txt";
const char kEditedBeside[] = "lib/keywords.txt.before-tavrinkit";
const char kCore[] = "hardware/tavrin/cores/tavrin/Arduino.h";
const char kCoreTaken[] = "hardware/tavrin/cores/tavrin/Arduino.h.before-tavrinkit";
const char kCoreBeside[] = "hardware/tavrin/cores/tavrin/Arduino.h.before-tavrinkit-2";
const char kEditedNew[] = "libraries/Bounce/Bounce.h";
const char kMine[] = "libraries/Bounce/notes.txt";

/* A folder as an uninstall finds it, and what that uninstall must leave. */
struct Uninstalled {
  Tree tree, stamps;
};

/* Installs into a fresh folder at dir and makes the user's changes; *want
** gets the folder before the install with those changes. */
void prepare_uninstall(const std::string &dir, Uninstalled *want) {
  make_folder(dir);
  write_file(dir + kCoreTaken, "the user's own copy\n");
  want->tree = snapshot(dir);
  want->stamps = file_stamps(dir);
  /* A second name of the original keeps its bytes, bits and time. */
  for (const auto &beside :
       {std::make_pair(kEdited, kEditedBeside), std::make_pair(kCore, kCoreBeside)}) {
    want->tree[beside.second] = want->tree[beside.first];
    want->stamps[beside.second] = want->stamps[beside.first];
  }
  /* Its entry in the list of programs goes to a hive of its own, so the
  ** uninstalls below find none to remove and every changing call they make
  ** is one of the folder's work: the entry's removal comes after that
  ** work, outside the folder. */
  const char *hive = getenv("TAVRINKIT_REGISTRY_DIR");
  std::string kept = hive ? hive : "";
  setenv("TAVRINKIT_REGISTRY_DIR", (dir + "../install-hive/").c_str(), 1);
  CliRun r = run_cli(dir, kArgs);
  if (hive)
    setenv("TAVRINKIT_REGISTRY_DIR", kept.c_str(), 1);
  else
    unsetenv("TAVRINKIT_REGISTRY_DIR");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string edited = read_file(dir + kEdited);
  ASSERT_FALSE(edited.empty());
  edited[edited.size() / 2] ^= 0x20;
  write_file(dir + kEdited, edited);
  write_file(dir + kCore, "// the user's own core header\n");
  write_file(dir + kEditedNew, "// the user's own Bounce\n");
  write_file(dir + kMine, "my notes\n");
  Tree now = file_stamps(dir);
  for (const char *rel : {kEdited, kCore, kEditedNew, kMine}) {
    want->tree[rel] = read_file(dir + rel);
    want->stamps[rel] = now[rel];
  }
  want->tree["libraries/Bounce/"] = "";
}

/* The words of an uninstall of such a folder. */
const char kUninstallWords[] =
    "kept \"hardware/tavrin/cores/tavrin/Arduino.h\": changed after installing; its "
    "original is \"hardware/tavrin/cores/tavrin/Arduino.h.before-tavrinkit-2\"\n"
    "kept \"libraries/Bounce/Bounce.h\": changed after installing\n"
    "kept \"lib/keywords.txt\": changed after installing; its original is "
    "\"lib/keywords.txt.before-tavrinkit\"\n"
    "kept folder \"libraries/Bounce/\": it holds files that are not ours\n"
    "Uninstalled: the folder is as it was before the first installation, except 3 files "
    "listed above.\n"
    "The USB Serial driver stays installed: other boards may use it.\n";

/* How many changing calls an uninterrupted uninstall makes. */
int uninstall_calls() {
  static int calls = -1;
  if (calls < 0) {
    TempDir t;
    Uninstalled want;
    prepare_uninstall(t / "ard/", &want);
    CliOptions o;
    o.kill_at_call = 1 << 30; /* counted only */
    CliRun r = run_cli(t / "ard/", {"--uninstall"}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    calls = r.calls;
  }
  return calls;
}

/* The changing calls of an uninstall that give an original its name beside
** the changed file (held at each call, the one after it finds the name). */
const std::vector<int> &beside_calls() {
  static std::vector<int> calls;
  if (calls.empty()) {
    TempDir t;
    std::string dir = t / "ard/";
    Uninstalled want;
    prepare_uninstall(dir, &want);
    CliOptions o;
    o.kill_at_call = 0;
    int n = 0;
    std::vector<std::string> waiting = {kEditedBeside, kCoreBeside};
    o.while_held = [&](unsigned long long) {
      for (auto at = waiting.begin(); at != waiting.end();)
        if (file_exists(dir + *at)) {
          calls.push_back(n - 1);
          at = waiting.erase(at);
        } else {
          ++at;
        }
      n++;
    };
    CliRun r = run_cli(dir, {"--uninstall"}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(calls.size(), 2u) << "an original was not kept beside its file";
  }
  return calls;
}

/* The uninstall that finishes: its words, and the folder it leaves. */
void expect_uninstalled(const std::string &dir, const Uninstalled &want,
                        const CliRun &r) {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kUninstallWords);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tree_difference(want.tree, snapshot(dir)), "");
  EXPECT_EQ(tree_difference(want.stamps, file_stamps(dir)), "");
  EXPECT_EQ(ours_left(dir), "");
}

CliRun killed_at_call(const std::string &dir, const std::vector<std::string> &args,
                      int call) {
  CliOptions o;
  o.kill_at_call = call;
  return run_cli(dir, args, o);
}

} // namespace

/* An uninterrupted uninstall, for the figures the kills below rely on. */
TEST(PullThePlugOnUninstall, TheWordsAndTheTreeOfAWholeOne) {
  TempDir t;
  std::string dir = t / "ard/";
  Uninstalled want;
  prepare_uninstall(dir, &want);
  expect_uninstalled(dir, want, run_cli(dir, {"--uninstall"}));
  if (can_trace_children())
    printf("an uninstall makes %d changing calls\n", uninstall_calls());
}

/* SIGKILL at every one of the last 30 changing calls of an uninstall
** (setting our folder aside and removing it), at 16 spread over the ones
** before (giving back files, removing folders) and just before, at and
** just after each that keeps an original beside its file: the next uninstall
** finishes with the same words as an uninterrupted one, and the folder is
** the one from before the install with the user's changes, to the
** permission bits and times of every file. */
TEST(PullThePlugOnUninstall, KilledAnywhereTheNextOneFinishesWithTheSameWords) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  int total = uninstall_calls();
  ASSERT_GT(total, 30);
  std::vector<int> points = spread(0, total - 30, 16);
  for (int k : spread(total - 30, total, 30))
    points.push_back(k);
  for (int k : beside_calls())
    for (int at : {k - 1, k, k + 1})
      points.push_back(at);
  int killed = 0;
  for (int k : points) {
    SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(total));
    TempDir t;
    std::string dir = t / "ard/";
    Uninstalled want;
    prepare_uninstall(dir, &want);
    CliRun r = killed_at_call(dir, {"--uninstall"}, k);
    killed += r.signal == SIGKILL;
    EXPECT_EQ(r.signal, SIGKILL) << r.out;
    expect_uninstalled(dir, want, run_cli(dir, {"--uninstall"}));
  }
  EXPECT_EQ(killed, (int)points.size());
}

/* A kill, then a kill of the next uninstall, then one that finishes. */
TEST(PullThePlugOnUninstall, KilledTwiceTheThirdFinishesWithTheSameWords) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  int total = uninstall_calls();
  std::vector<int> first = spread(0, total, 12);
  int killed = 0;
  for (size_t j = 0; j < first.size(); j++) {
    /* The second kill early, in the middle or late in what is left. */
    int second = (int)(j % 3) * (total - first[j]) / 3;
    SCOPED_TRACE("killed at call " + std::to_string(first[j]) + ", then at call " +
                 std::to_string(second));
    TempDir t;
    std::string dir = t / "ard/";
    Uninstalled want;
    prepare_uninstall(dir, &want);
    ASSERT_EQ(killed_at_call(dir, {"--uninstall"}, first[j]).signal, SIGKILL);
    CliRun again = killed_at_call(dir, {"--uninstall"}, second);
    if (again.signal != SIGKILL) {
      /* Fewer calls were left than that: it finished (under a terminal,
      ** its words and errors on one stream). */
      EXPECT_EQ(again.status, 0) << again.out;
      EXPECT_EQ(again.out, kUninstallWords);
      EXPECT_EQ(tree_difference(want.tree, snapshot(dir)), "");
      continue;
    }
    killed++;
    expect_uninstalled(dir, want, run_cli(dir, {"--uninstall"}));
  }
  printf("%d of %d second uninstalls killed, the others finished\n", killed,
         (int)first.size());
  EXPECT_GE(killed, (int)first.size() / 2);
}

/* An install that starts while an uninstall is held at any of its last 30
** changing calls (or at 8 before them) is either refused by the lock and
** changes nothing, or starts afresh once our folder is set aside: its
** record is then never removed with that folder, and an uninstall of it
** gives the folder back again. */
TEST(PullThePlugOnUninstall, AnInstallDuringTheUninstallKeepsItsRecord) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the holds need it";
  int total = uninstall_calls();
  std::vector<int> points = spread(0, total - 30, 8);
  for (int k : spread(total - 30, total, 30))
    points.push_back(k);
  int refused = 0, installed = 0;
  for (int k : points) {
    SCOPED_TRACE("held at call " + std::to_string(k) + " of " + std::to_string(total));
    TempDir t;
    std::string dir = t / "ard/";
    Uninstalled want;
    prepare_uninstall(dir, &want);
    CliRun inner;
    CliOptions o;
    o.kill_at_call = k;
    bool started = false;
    o.while_held = [&](unsigned long long) {
      if (!started)
        inner = run_cli(dir, kArgs);
      started = true;
    };
    CliRun r = run_cli(dir, {"--uninstall"}, o);
    EXPECT_EQ(r.status, 0) << r.out;
    if (inner.status != 0) {
      refused++;
      EXPECT_EQ(inner.status, 1) << inner.out << inner.err;
      EXPECT_EQ(first_message(inner.err),
                "Another installation is running in this folder right now; wait until it "
                "has finished.");
      EXPECT_EQ(tree_difference(want.tree, snapshot(dir)), "");
      EXPECT_EQ(ours_left(dir), "");
      continue;
    }
    installed++;
    EXPECT_TRUE(file_exists(dir + ".tavrinkit/state")) << "the new install's record went";
    EXPECT_FALSE(file_exists(dir + ".tavrinkit.removing"));
    CliRun verify = run_cli(dir, {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    CliRun again = run_cli(dir, {"--uninstall"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(tree_difference(want.tree, snapshot(dir)), "");
    EXPECT_EQ(ours_left(dir), "");
  }
  printf("%d installs refused by the lock, %d started afresh\n", refused, installed);
  EXPECT_GT(refused, 0);
  EXPECT_GT(installed, 0);
}

/* A folder in the way of setting ours aside, put there just before the
** rename: the uninstall stops with its message and keeps the record of
** the installation; the next one takes that folder for the rest of an
** uninstall (it has no lock that anyone holds), removes it and finishes
** with the words of an uninterrupted one. */
TEST(PullThePlugOnUninstall, AFolderInTheWayOfTheRenameStopsItUntilTheNextOne) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the holds need it";
  TempDir t;
  std::string dir = t / "ard/";
  Uninstalled want;
  prepare_uninstall(dir, &want);
  CliOptions o;
  o.kill_at_call = 0;
  bool planted = false;
  o.while_held = [&](unsigned long long nr) {
    /* The rename of our folder is the first once the words are recorded. */
    if (!planted && is_rename(nr) && file_exists(dir + ".tavrinkit/uninstalled")) {
      write_file(dir + ".tavrinkit.removing/in the way", "x\n");
      planted = true;
    }
  };
  CliRun r = run_cli(dir, {"--uninstall"}, o);
  ASSERT_TRUE(planted);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(
      r.out.find("tavrinkit-install: Unable to set \".tavrinkit/\" aside for removal; "
                 "the record of the installation was kept, so the uninstall can be run "
                 "again."),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
  expect_uninstalled(dir, want, run_cli(dir, {"--uninstall"}));
}

/* An install that opened the folder's lock file just before an uninstall
** set our folder aside, and locks it once that uninstall has ended, holds
** a lock on a file that is no longer the folder's: it must lock the new
** folder's instead, so that a second install is still refused while it
** runs (and does not take its journal for an unfinished run). */
TEST(PullThePlugOnUninstall, AnInstallWhoseLockFileWasSetAsideLocksTheNewOne) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the holds need it";
  TempDir t;
  std::string dir = t / "ard/";
  Uninstalled want;
  prepare_uninstall(dir, &want);
  CliRun uninstall, second;
  int step = 0, after = 0;
  CliOptions o;
  o.kill_at_call = 0;
  o.count_locks = true;
  o.while_held = [&](unsigned long long nr) {
    if (step == 0 && nr == SYS_fcntl) {
      uninstall = run_cli(dir, {"--uninstall"}); /* between its open and its lock */
      step = 1;
    } else if (step == 1 && ++after == 40) {
      second = run_cli(dir, kArgs); /* in the middle of its run */
      step = 2;
    }
  };
  CliRun first = run_cli(dir, kArgs, o);
  ASSERT_EQ(step, 2);
  EXPECT_EQ(uninstall.status, 0) << uninstall.err;
  EXPECT_EQ(uninstall.out, kUninstallWords);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_EQ(first_message(second.err),
            "Another installation is running in this folder right now; wait until it has "
            "finished.");
  CliRun verify = run_cli(dir, {"--verify"});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  CliRun again = run_cli(dir, {"--uninstall"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(tree_difference(want.tree, snapshot(dir)), "");
}

/* After an uninstall killed anywhere in its last 30 calls, an install
** completes, and takes away what the uninstall had set aside. */
TEST(PullThePlugOnUninstall, AnInstallAfterAKilledUninstallRemovesItsRest) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  int total = uninstall_calls();
  for (int k : spread(total - 30, total, 30)) {
    SCOPED_TRACE("killed at call " + std::to_string(k) + " of " + std::to_string(total));
    TempDir t;
    std::string dir = t / "ard/";
    Uninstalled want;
    prepare_uninstall(dir, &want);
    ASSERT_EQ(killed_at_call(dir, {"--uninstall"}, k).signal, SIGKILL);
    CliRun r = run_cli(dir, kArgs);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ours_left(dir), ".tavrinkit ");
    EXPECT_TRUE(file_exists(dir + ".tavrinkit/state"));
    CliRun verify = run_cli(dir, {"--verify"});
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
  }
}

/* A kill of an install, then a kill of the next start in the middle of
** its rollback, then a start that finishes the rollback: the folder is
** exactly as before the install, and that start says it was rolled back. */
TEST(PullThePlug, AKilledRollbackIsFinishedByTheNextStart) {
  if (!can_trace_children())
    GTEST_SKIP() << "this machine refuses to trace a child: the kills need it";
  const int kPoints = 12;
  int killed = 0;
  for (int j = 0; j < kPoints; j++) {
    int entry = (2 * j + 1) * PAYLOAD_COUNT / (2 * kPoints);
    /* About one change per entry done is undone: early, midway or late. */
    int call = (j % 3) * entry / 3 + 1;
    SCOPED_TRACE("install killed at entry " + std::to_string(entry) +
                 ", its rollback at call " + std::to_string(call));
    TempDir t;
    std::string dir = t / "ard/";
    make_folder(dir);
    Tree old = snapshot(dir), stamps = file_stamps(dir);
    CliOptions o;
    o.kill_at_entry = entry;
    o.kill_moment = (KillMoment)(j % 3);
    ASSERT_EQ(run_cli(dir, kArgs, o).signal, SIGKILL);
    CliRun rollback = killed_at_call(dir, {"--dry-run"}, call);
    /* Killed after its last undo (the journal gone), there is nothing
    ** left to finish. */
    if (rollback.signal == SIGKILL && file_exists(dir + ".tavrinkit/journal")) {
      killed++;
      CliRun last = run_cli(dir, {"--dry-run"});
      EXPECT_EQ(last.status, 0) << last.err;
      EXPECT_EQ(first_message(last.err),
                "An unfinished installation in this folder was rolled back.");
    }
    EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "the run was not undone";
    EXPECT_EQ(tree_difference(stamps, file_stamps(dir)), "");
    EXPECT_FALSE(file_exists(dir + ".tavrinkit/journal"));
    expect_install_completes(dir);
  }
  printf("%d of %d rollbacks killed midway\n", killed, kPoints);
  EXPECT_GE(killed, kPoints - 3);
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
** install completes; one character more and it is refused before anything
** is written, in a message that says by how much, and loses nothing. */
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
      EXPECT_NE(first_line(r.err).find("The Arduino folder is too deep by 1 character:"),
                std::string::npos)
          << first_line(r.err);
      EXPECT_EQ(tree_difference(old, snapshot(dir)), "") << "something was written";
    }
  }
}
