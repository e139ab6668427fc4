/*
** Tests of the command-line installer, run as a real program on stand-in
** Arduino folders: argument handling and exit codes, the explanation of a
** folder no version accepts, the dry-run plan (against a stored plan and
** against what a real install then does), a full install compared with the
** wizard's own routing loop run in this process, the failure report, the
** driver steps, and the output on a pipe and on a terminal.
*/
#include <gtest/gtest.h>

#include <ctype.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "cli/cli.h"
#include "cli/cli_parts.h"
#include "driver/driver.h"
#include "install/install.h"
#include "install/install_run.h"
#include "install/journal.h"
#include "libraries/libraries.h"
#include "payload/payload.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

/* What begins each of the program's own messages on standard error. */
const std::string kPrefix = "tavrinkit-install: ";

/* What a failed run adds after the advice: it was undone. */
const char kUndone[] =
    "\nThe Arduino folder was left as it was before the installation.\n";

const char *const versions[] = {"0022", "0023", "1.0-rc2"};

struct CliRun {
  int status;
  std::string out, err;
};

std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

std::string command_line(const std::vector<std::string> &args) {
  std::string cmd = quote(TK_CLI_PATH);
  for (const std::string &a : args)
    cmd += " " + quote(a);
  return cmd;
}

/* Runs the program with args (and shell variable settings in env), its
** output going to files, so that stdout is not a terminal. */
CliRun run_cli(const std::vector<std::string> &args, const std::string &env = "") {
  TempDir t;
  std::string cmd = env + " " + command_line(args) + " >" + quote(t / "out") + " 2>" +
                    quote(t / "err") + " </dev/null";
  CliRun r;
  r.status = run_command(cmd);
  r.out = read_file(t / "out");
  r.err = read_file(t / "err");
  return r;
}

std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

std::vector<std::string> lines_of(const std::string &s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line))
    v.push_back(line);
  return v;
}

void replace_all(std::string &s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
}

std::string make_fixture(const TempDir &t, const std::string &rel, const char *version) {
  std::string dir = t / rel;
  EXPECT_EQ(0, make_arduino_fixture(dir.c_str(), version, 0)) << fixture_error_text;
  return dir;
}

/* The library selection, filled once in this process as the program
** fills its own. */
void prepare_library_list() {
  static bool done = false;
  if (!done) {
    fill_library_selection();
    done = true;
  }
}

std::vector<std::string> all_library_names() {
  prepare_library_list();
  std::vector<std::string> names;
  for (int k = 0; k < library_count; k++)
    names.push_back(library_names[k]);
  return names;
}

/* What the wizard's copy page does once Install is pressed, without its
** timers: recognition of the folder, the library choice, then the install
** run the page steps, with the archive committed per class. */
int wizard_install(const std::string &dir, const std::vector<std::string> &libs) {
  prepare_library_list();
  choose_all_libraries(false);
  for (const std::string &name : libs)
    library_chosen[find_library(name.c_str()) - 1] = true;
  if (!detect_version(dir.c_str()))
    return -1;
  static install_run run;
  if (install_run_begin(&run, dir.c_str(), 0, ARCHIVE_COMMIT_EACH, nullptr) != 0)
    return -1;
  return install_run_all(&run);
}

/* Every member of a zip archive with its bytes. */
std::map<std::string, std::string> zip_members(const std::string &path) {
  std::map<std::string, std::string> members;
  int err = 0;
  zip_t *z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z)
    return members;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0)
      continue;
    std::string bytes(st.size, '\0');
    zip_file_t *f = zip_fopen_index(z, i, 0);
    if (f) {
      zip_fread(f, &bytes[0], st.size);
      zip_fclose(f);
    }
    members[st.name] = bytes;
  }
  zip_close(z);
  return members;
}

/* The files below root (relative name -> bytes); archives compared by their
** members, since an archive's own bytes hold the time it was written. */
std::map<std::string, std::string> tree_contents(const std::string &root) {
  std::map<std::string, std::string> files;
  for (const std::string &line : lines_of(tree_listing(root))) {
    std::string rel = line.substr(0, line.rfind(' '));
    if (!rel.empty() && rel.back() == '/') {
      files[rel] = "(folder)";
    } else if (rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".jar") == 0) {
      std::string summary;
      for (const auto &m : zip_members(root + rel))
        summary += m.first + "\n" + std::to_string(m.second.size()) + "\n" + m.second;
      files[rel] = "(archive)\n" + summary;
    } else {
      files[rel] = read_file(root + rel);
    }
  }
  return files;
}

void expect_same_tree(const std::string &a, const std::string &b) {
  std::map<std::string, std::string> ta = tree_contents(a), tb = tree_contents(b);
  EXPECT_EQ(tree_listing(a), tree_listing(b));
  for (const auto &f : ta) {
    auto other = tb.find(f.first);
    if (other == tb.end())
      continue; /* the listing comparison names it */
    EXPECT_TRUE(f.second == other->second) << "contents differ: " << f.first;
  }
}

std::string payload_text(const char *name) {
  int i = payload_find(name);
  return i < 0 ? "" : std::string((const char *)payload_data[i], payload_sizes[i]);
}

/* The number and text of the first rule line of version that begins with
** start and contains part. */
std::pair<int, std::string> rule_line(const char *version, const std::string &start,
                                      const std::string &part) {
  std::string name = std::string(version) + "/WINDOWS/directory_criteria.txt";
  std::vector<std::string> lines = lines_of(payload_text(name.c_str()));
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].compare(0, start.size(), start) == 0 &&
        lines[i].find(part) != std::string::npos)
      return {(int)i + 1, lines[i]};
  return {0, ""};
}

bool has_control_characters(const std::string &s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\n') || c == 0x7f)
      return true;
  return false;
}

/* The keys of every --json object, before and after its mode's own. */
const char kJsonReader[] = R"PY(import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
o = json.loads(text)  # one value and nothing after it
assert isinstance(o, dict), type(o)
keys = list(o)
assert keys[:4] == ["format", "program", "program_version", "mode"], keys
assert keys[-3:] == ["status", "error", "advice"], keys
assert o["format"] == 2 and o["program"] == "tavrinkit-install", o
assert o["status"] == int(sys.argv[2]), (o["status"], sys.argv[2])
assert (o["error"] is None) == (o["status"] == 0), o["error"]
assert text.count("\n{") == 0 and text.endswith("}\n"), "one object"
body = {"install": ["folder", "arduino", "libraries", "driver", "record", "entries",
                    "summary", "reasons", "failure", "rollback"],
        "uninstall": ["folder", "lines", "kept", "originals"],
        "verify": ["folder", "arduino", "libraries", "installed", "differences", "count",
                   "reasons"],
        "list-libraries": ["libraries"], "help": ["text"], "version": []}
mode = o["mode"]
kind = "install" if mode in ("install", "dry-run", "repair") else mode
assert keys[4:-3] == body[kind], (mode, keys)
print(mode)
)PY";

/* "" when r.out is one --json object of format 2 whose keys are its mode's
** and whose status is r's; else what is wrong. The mode goes to *mode. */
std::string json_problem(const CliRun &r, std::string *mode = nullptr) {
  TempDir t;
  write_file(t / "read.py", kJsonReader);
  write_file(t / "out.json", r.out);
  std::string shown;
  int status =
      run_command("python3 " + quote(t / "read.py") + " " + quote(t / "out.json") + " " +
                      std::to_string(r.status) + " 2>&1",
                  &shown);
  if (status != 0)
    return shown + "\n--- stdout:\n" + r.out.substr(0, 3000);
  if (mode)
    *mode = first_line(shown);
  return "";
}

/* What python prints when it runs code with r's JSON object as o. */
std::string json_eval(const CliRun &r, const std::string &code) {
  TempDir t;
  write_file(t / "o.json", r.out);
  write_file(t / "eval.py", "import json, sys\no = json.load(open(sys.argv[1], "
                            "encoding=\"utf-8\"))\n" +
                                code + "\n");
  std::string shown;
  if (run_command("python3 " + quote(t / "eval.py") + " " + quote(t / "o.json") + " 2>&1",
                  &shown) != 0)
    return "python failed: " + shown + "\n--- stdout:\n" + r.out.substr(0, 2000);
  return shown;
}

} // namespace

/* ---- folder argument ---- */

TEST(CliFolder, NormalisesToTheFolderPageForm) {
  static const struct {
    const char *in;
    int result;
    const char *out;
  } cases[] = {
      {"/home/me/arduino-0022", 0, "/home/me/arduino-0022/"},
      {"/home/me/arduino-0022/", 0, "/home/me/arduino-0022/"},
      /* Only Windows takes a backslash for a separator; here it is a letter. */
      {"C:\\Users\\me\\arduino-0022", 0, "C:\\Users\\me\\arduino-0022/"},
      {"C:\\", 0, "C:\\/"},
      {"W/back\\slash", 0, "W/back\\slash/"},
      {"relative", 0, "relative/"},
      {"", -1, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    char out[260] = "x";
    EXPECT_EQ(c.result, cli_normalise_folder(c.in, out, sizeof out));
    EXPECT_STREQ(c.out, out);
  }
  std::string longest(259, 'a'), too_long(260, 'a');
  char out[260];
  EXPECT_EQ(-1, cli_normalise_folder(longest.c_str(), out, sizeof out)); /* + "/" */
  EXPECT_STREQ("", out);
  EXPECT_EQ(0, cli_normalise_folder((longest.substr(1) + "/").c_str(), out, sizeof out));
  EXPECT_EQ(-1, cli_normalise_folder(too_long.c_str(), out, sizeof out));
}

/* The deepest target a run writes, from the dry run's plan of a short
** folder: the longest path below the folder. */
size_t deepest_target(const CliRun &plan, std::string *which) {
  size_t most = 0;
  std::istringstream lines(plan.out);
  for (std::string line; std::getline(lines, line);) {
    for (const char *verb : {": write ", ": merge ", ": patch ", ": delete "}) {
      size_t at = line.find(verb);
      if (at == std::string::npos)
        continue;
      std::string target = line.substr(at + strlen(verb));
      target = target.substr(0, target.find(" member "));
      if (target.size() > most) {
        most = target.size();
        *which = target;
      }
    }
  }
  return most;
}

/* A folder too deep for the longest target of the chosen libraries is
** refused before anything is written, by the dry run and the install
** alike, in one message that says by how many characters; one where the
** longest target just fits installs. A folder whose own path leaves no
** room for a file is refused in one sentence, without the usage text. */
TEST(CliFolder, TooDeepIsSaidUpFront) {
  std::string which, which_none;
  size_t deepest, deepest_none;
  {
    TempDir t;
    std::string dir = make_fixture(t, "a/", "0022");
    deepest = deepest_target(run_cli({"--dir", dir, "--dry-run", "--libraries", "all"}),
                             &which);
    deepest_none = deepest_target(
        run_cli({"--dir", dir, "--dry-run", "--libraries", "none"}), &which_none);
  }
  ASSERT_GT(deepest, deepest_none) << "the libraries' files should be the deepest";
  const struct {
    size_t over; /* characters the longest path has beyond 259; 0: it fits */
    const char *libraries;
  } cases[] = {{0, "all"}, {1, "all"}, {9, "all"}, {1, "none"}};
  for (const auto &c : cases) {
    size_t longest = std::string(c.libraries) == "all" ? deepest : deepest_none;
    const std::string &target = std::string(c.libraries) == "all" ? which : which_none;
    size_t depth = 259 - longest + c.over; /* the folder's path with its "/" */
    SCOPED_TRACE(std::to_string(depth) + " characters, libraries " + c.libraries);
    TempDir t;
    std::string dir =
        make_fixture(t, std::string(depth - t.path().size() - 1, 'd') + "/", "0022");
    ASSERT_EQ(depth, dir.size());
    std::string before = tree_listing(dir);
    for (bool dry : {true, false}) {
      std::vector<std::string> args = {"--dir", dir, "--libraries", c.libraries};
      if (dry)
        args.push_back("--dry-run");
      CliRun r = run_cli(args);
      if (!c.over) {
        EXPECT_EQ(0, r.status) << r.err;
        continue;
      }
      EXPECT_EQ(1, r.status);
      EXPECT_EQ(kPrefix + "The Arduino folder is too deep by " + std::to_string(c.over) +
                    (c.over == 1 ? " character" : " characters") +
                    ": with it, the path of \"" + target + "\" would have " +
                    std::to_string(259 + c.over) +
                    " characters, and a path may have at most 259. Move the Arduino "
                    "folder nearer the top of the drive and choose it there.\n",
                r.err);
      EXPECT_EQ(before, tree_listing(dir)) << "something was written";
    }
  }
  /* 259 characters: the folder itself is at the limit. */
  TempDir t;
  std::string name = t / std::string(259 - t.path().size(), 'f');
  ASSERT_EQ(259u, name.size());
  CliRun r = run_cli({"--dir", name, "--dry-run"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(kPrefix + "The folder \"" + name +
                "\" is too deep: its path has 259 characters, and a path with a file "
                "below it may have at most 259.\n",
            r.err);
}

/* On Linux a backslash is a letter of a name: --dir 'W/back\slash' is the
** folder of that name, not W/back/slash. */
TEST(CliFolder, ABackslashIsALetterOfTheName) {
  TempDir t;
  std::string dir = make_fixture(t, "W/back\\slash/", "0022");
  CliRun r = run_cli({"--dir", t / "W/back\\slash", "--libraries", "all"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Installing into Arduino 0022 in \"" + dir + "\"", first_line(r.out));
  EXPECT_TRUE(file_exists(dir + "hardware/tavrin/boards.txt"));
  EXPECT_FALSE(file_exists(t / "W/back")) << "the name was split at the backslash";
}

/* ---- arguments, exit codes and the first line printed ---- */

TEST(CliArguments, ExitCodesAndFirstLines) {
  TempDir t;
  std::string good = make_fixture(t, "arduino-0022/", "0022");
  std::string bare = good.substr(0, good.size() - 1);
  make_dirs(t / "empty/");
  write_file(t / "a-file", "not a folder\n");
  std::vector<std::string> libs = all_library_names();
  ASSERT_GE(libs.size(), 2u);
  std::string valid = "tavrinkit-install: unknown library \"Nope\"; the libraries are:";
  for (size_t i = 0; i < libs.size(); i++)
    valid += (i ? ", " : " ") + libs[i];

  static const char usage[] =
      "Usage: tavrinkit-install --dir FOLDER [--libraries all|none|NAME[,NAME...]]";
  const struct {
    std::vector<std::string> args;
    int status;
    bool on_stderr;
    std::string first;
    bool about_folder = false; /* a message on the folder: no usage text */
  } cases[] = {
      {{"--version"}, 0, false, "tavrinkit-install 1.04"},
      {{"--help"}, 0, false, usage},
      {{}, 2, true, "tavrinkit-install: --dir FOLDER is required"},
      {{"--dry-run"}, 2, true, "tavrinkit-install: --dir FOLDER is required"},
      {{"--dir"}, 2, true, "tavrinkit-install: --dir needs a folder"},
      {{"--dir", ""}, 2, true, "tavrinkit-install: --dir needs a folder"},
      {{"--dir=" + std::string(300, 'a')},
       2,
       true,
       "tavrinkit-install: The folder \"" + std::string(300, 'a') +
           "\" is too deep: its path has 300 characters, and a path with a file below "
           "it may have at most 259.",
       true},
      {{"--bogus"}, 2, true, "tavrinkit-install: unknown option \"--bogus\""},
      {{"--bogus=3"}, 2, true, "tavrinkit-install: unknown option \"--bogus=3\""},
      {{"-x"}, 2, true, "tavrinkit-install: unknown option \"-x\""},
      {{"-h"}, 0, false, usage},
      {{"--he"}, 0, false, usage},
      {{"--vers"}, 0, false, "tavrinkit-install 1.04"},
      {{"--d", good},
       2,
       true,
       "tavrinkit-install: ambiguous option (--dir, --driver, --dry-run): \"--d\""},
      {{"--dir", good, "--dry-run=yes"},
       2,
       true,
       "tavrinkit-install: --dry-run takes no value: \"--dry-run=yes\""},
      {{"--dir", good, "--", "--dry-run"},
       2,
       true,
       "tavrinkit-install: unexpected argument \"--dry-run\""},
      {{"extra", "--dir", good},
       2,
       true,
       "tavrinkit-install: unexpected argument \"extra\""},
      {{"--dir=" + good, "--driver=maybe"},
       2,
       true,
       "tavrinkit-install: --driver takes install, skip or update, not \"maybe\""},
      {{"--dry", "--di", good}, 0, false, "Dry run for Arduino 0022 in \"" + good + "\""},
      {{"--dir", "--dry-run"}, /* a value that looks like an option is the value */
       2,
       true,
       kPrefix + "\"--dry-run/\": The folder does not exist.",
       true},
      {{"--dir", good, "extra"},
       2,
       true,
       "tavrinkit-install: unexpected argument \"extra\""},
      {{"--dir", good, "--driver", "maybe"},
       2,
       true,
       "tavrinkit-install: --driver takes install, skip or update, not \"maybe\""},
      {{"--dir", good, "--driver"},
       2,
       true,
       "tavrinkit-install: --driver needs install, skip or update"},
      {{"--dir", good, "--libraries"},
       2,
       true,
       "tavrinkit-install: --libraries needs all, none or a list of names"},
      {{"--dir", good, "--libraries", "Nope"}, 2, true, valid},
      {{"--dir", good, "--libraries", libs[0] + ",Nope"}, 2, true, valid},
      /* a near miss: the nearest name is offered */
      {{"--dir", good, "--libraries", "OneWir"},
       2,
       true,
       "tavrinkit-install: unknown library \"OneWir\"; did you mean \"OneWire\"? The "
       "libraries are:" +
           valid.substr(valid.find(':', 20) + 1)},
      /* letter case and blanks after commas do not count */
      {{"--dir", good, "--dry-run", "--libraries", "onewire, TIME ,Metro"},
       0,
       false,
       "Dry run for Arduino 0022 in \"" + good + "\""},
      {{"--dir", good, "--dry-run", "--libraries", "ALL"},
       0,
       false,
       "Dry run for Arduino 0022 in \"" + good + "\""},
      /* folders that cannot be looked at get their own words */
      {{"--dir", t / "gone"},
       2,
       true,
       kPrefix + "\"" + t / "gone/" + "\": The folder does not exist.",
       true},
      {{"--dir", t / "a-file"},
       2,
       true,
       kPrefix + "\"" + t / "a-file/" + "\": This is a file, not a folder.",
       true},
      {{"--dir", t / "empty/"},
       2,
       true,
       kPrefix + "Not a supported Arduino folder: \"" + t / "empty/" +
           "\" (supported: 0022, 0023, 1.0-rc2).",
       true},
      {{"--dir", good, "--dry-run"},
       0,
       false,
       "Dry run for Arduino 0022 in \"" + good + "\""},
      {{"--dry-run", "--dir=" + bare},
       0,
       false,
       "Dry run for Arduino 0022 in \"" + good + "\""},
      {{"--dir", good, "-q", "--json"},
       2,
       true,
       "tavrinkit-install: choose one of --quiet, --verbose and --json"},
      {{"--dir", good, "--verbose", "--quiet"},
       2,
       true,
       "tavrinkit-install: choose one of --quiet, --verbose and --json"},
      /* a folder never installed into: one line */
      {{"--dir", good, "--verify"},
       1,
       true,
       kPrefix + "No installation of Tavrinkit is recorded in \"" + good +
           "\": there is nothing to verify.",
       true},
      {{"--dir", good, "--uninstall", "--verify"},
       2,
       true,
       "tavrinkit-install: choose one of --uninstall, --verify, --repair and --dry-run"},
      {{"--dir", t / "missing/", "--repair", "--dry-run"},
       2,
       true,
       "tavrinkit-install: choose one of --uninstall, --verify, --repair and --dry-run"},
      {{"--dir", good, "--dry-run", "-q"}, 0, false, ""},
      {{"--list-libraries"}, 0, false, ""}, /* checked below */
      {{"--dir", good, "--libraries", "all"},
       0,
       false,
       "Installing into Arduino 0022 in \"" + good + "\""},
  };
  for (const auto &c : cases) {
    std::string shown;
    for (const std::string &a : c.args)
      shown += a.substr(0, 40) + " ";
    SCOPED_TRACE(shown);
    CliRun r = run_cli(c.args);
    EXPECT_EQ(c.status, r.status);
    const std::string &stream = c.on_stderr ? r.err : r.out;
    if (!c.first.empty()) {
      EXPECT_EQ(c.first, first_line(stream));
    }
    if (c.status == 2 && c.first.rfind(kPrefix, 0) == 0) {
      EXPECT_EQ(!c.about_folder, r.err.find(usage) != std::string::npos)
          << "usage text after a problem with the arguments, not with the folder";
    }
    auto has = [&](const char *word) {
      return std::find(c.args.begin(), c.args.end(), word) != c.args.end();
    };
    if (c.status != 0 && !has("--json")) {
      EXPECT_EQ("", r.out);
    }
    /* With --json: the same status and messages (--json does not go with
    ** --quiet), and one object on standard output, whatever the status. */
    std::vector<std::string> json_args = c.args;
    json_args.insert(json_args.begin(), "--json");
    CliRun j = run_cli(json_args);
    bool conflict = c.status == 0 && (has("-q") || has("--quiet"));
    EXPECT_EQ(conflict ? 2 : c.status, j.status);
    if (c.status != 0) {
      EXPECT_EQ(r.err, j.err) << "errors stay text on standard error";
    }
    EXPECT_EQ("", json_problem(j));
  }
}

/* Every exit status the program gives is explained in --help and in the
** README's table. */
TEST(CliArguments, HelpAndReadmeNameEveryExitStatus) {
  CliRun r = run_cli({"--help"});
  ASSERT_EQ(0, r.status);
  std::string readme = read_file(std::string(TK_GOLDEN_DIR) + "/../../../README.md");
  ASSERT_NE(std::string::npos, readme.find("## The command-line installer"));
  for (const char *status : {"0", "1", "2", "3", "130, 143"}) {
    SCOPED_TRACE(status);
    EXPECT_NE(std::string::npos, r.out.find(std::string("\n  ") + status + "  "));
    EXPECT_NE(std::string::npos, readme.find(std::string("\n| ") + status + " | "));
  }
  for (int status : {CLI_EXIT_OK, CLI_EXIT_FAILED, CLI_EXIT_USAGE, CLI_EXIT_DRIVER})
    EXPECT_NE(std::string::npos, r.out.find("\n  " + std::to_string(status) + "  "));
}

/* Whether text holds word with no letter, digit or '-' right after it. */
static bool names_word(const std::string &text, const std::string &word) {
  for (size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + 1)) {
    unsigned char next = (unsigned char)text[at + word.size()];
    if (!isalnum(next) && next != '-')
      return true;
  }
  return false;
}

/* The README and the Windows zip's README.txt, which a Windows user has
** without the other, name every option that --help lists and every exit
** status; the zip's text is plain ASCII, as old Notepad reads it. */
TEST(CliArguments, BothReadmesNameEveryOptionAndExitStatus) {
  CliRun r = run_cli({"--help"});
  ASSERT_EQ(0, r.status);
  std::vector<std::string> options;
  for (const std::string &line : lines_of(r.out)) {
    size_t at = line.find("--");
    if (line.compare(0, 3, "  -") != 0 || at == std::string::npos)
      continue;
    options.push_back(line.substr(at, line.find(' ', at) - at));
  }
  ASSERT_GE(options.size(), 14u);
  const std::string root = std::string(TK_GOLDEN_DIR) + "/../../../";
  static const struct {
    const char *file;
    const char *status_before, *status_after;
  } docs[] = {
      {"README.md", "\n| ", " | "},
      {"res/windows/README-windows.txt", "\n  ", "  "},
  };
  for (const auto &d : docs) {
    SCOPED_TRACE(d.file);
    std::string text = read_file(root + d.file);
    ASSERT_FALSE(text.empty());
    for (const std::string &option : options)
      EXPECT_TRUE(names_word(text, option)) << option;
    for (const char *status : {"0", "1", "2", "3", "130, 143"})
      EXPECT_NE(std::string::npos,
                text.find(std::string(d.status_before) + status + d.status_after))
          << status;
  }
  std::string windows = read_file(root + "res/windows/README-windows.txt");
  for (size_t i = 0; i < windows.size(); i++)
    ASSERT_TRUE((unsigned char)windows[i] < 0x80) << "byte " << i;
}

TEST(CliArguments, ListLibrariesGivesEachNameWithItsDescription) {
  CliRun r = run_cli({"--list-libraries"});
  ASSERT_EQ(0, r.status);
  std::vector<std::string> libs = all_library_names();
  std::vector<std::string> out = lines_of(r.out);
  ASSERT_EQ(libs.size(), out.size());
  for (size_t i = 0; i < libs.size(); i++) {
    SCOPED_TRACE(libs[i]);
    std::string desc = payload_text(("libraries/" + libs[i] + ".txt").c_str());
    desc = desc.substr(0, desc.find_first_of("\r\n"));
    if (desc.empty()) {
      EXPECT_EQ(libs[i], out[i]);
    } else {
      std::string name = libs[i];
      name.resize(std::max<size_t>(name.size(), 16), ' ');
      EXPECT_EQ(name + "  " + desc, out[i]);
    }
  }
}

/* ---- folders that are not recognised ---- */

TEST(CliRecognition, NamesTheFirstFailingRuleOfEachVersion) {
  TempDir t;
  /* Base.class of each version's fixture with a checksum that no rule accepts,
  ** at the size of the fresh release. */
  std::pair<int, std::string> base_rule[3], editor_rule[3];
  for (int v = 0; v < 3; v++) {
    base_rule[v] = rule_line(versions[v], "zipcksum:", "processing/app/Base.class");
    editor_rule[v] = rule_line(versions[v], "zipcksum:", "processing/app/Editor.class");
    ASSERT_GT(base_rule[v].first, 0) << versions[v];
  }
  const std::string kInconsistent =
      "lib/pde.jar: archive inconsistent (libzip: Zip archive inconsistent)";
  const std::string kSigned = "lib/pde.jar: archive signed (META-INF/TK.SF): patched "
                              "classes would fail its signature check";
  const std::string kBase = "processing/app/Base.class in lib/pde.jar is from another "
                            "Arduino release";
  const struct {
    const char *name;
    const char *version;
    std::string reasons[3]; /* per version: "line N \"text\": reason" */
  } cases[] = {
      {"missing arduino.exe",
       "0022",
       {"line 1 \"file:arduino.exe\": arduino.exe is missing",
        "line 1 \"file:arduino.exe\": arduino.exe is missing",
        "line 1 \"file:arduino.exe\": arduino.exe is missing"}},
      {"wrong checksum of Base.class",
       "0022",
       {"line " + std::to_string(base_rule[0].first) + " \"" + base_rule[0].second +
            "\": " + kBase + " (checksum differs)",
        "line " + std::to_string(base_rule[1].first) + " \"" + base_rule[1].second +
            "\": " + kBase + " (checksum differs)",
        "line " + std::to_string(base_rule[2].first) + " \"" + base_rule[2].second +
            "\": " + kBase + " (size differs)"}},
      {"damaged pde.jar",
       "1.0-rc2",
       {"line " + std::to_string(base_rule[0].first) + " \"" + base_rule[0].second +
            "\": lib/pde.jar is missing or not a readable archive",
        "line " + std::to_string(base_rule[1].first) + " \"" + base_rule[1].second +
            "\": lib/pde.jar is missing or not a readable archive",
        "line " + std::to_string(base_rule[2].first) + " \"" + base_rule[2].second +
            "\": lib/pde.jar is missing or not a readable archive"}},
      /* Sound to unzip, refused by libzip's consistency check: its own reason. */
      {"pde.jar written by zip to a pipe",
       "0022",
       {"line " + std::to_string(base_rule[0].first) + " \"" + base_rule[0].second +
            "\": " + kInconsistent,
        "line " + std::to_string(base_rule[1].first) + " \"" + base_rule[1].second +
            "\": " + kInconsistent,
        "line " + std::to_string(base_rule[2].first) + " \"" + base_rule[2].second +
            "\": " + kInconsistent}},
      {"signed pde.jar",
       "0022",
       {"line " + std::to_string(base_rule[0].first) + " \"" + base_rule[0].second +
            "\": " + kSigned,
        "line " + std::to_string(base_rule[1].first) + " \"" + base_rule[1].second +
            "\": " + kSigned,
        "line " + std::to_string(base_rule[2].first) + " \"" + base_rule[2].second +
            "\": " + kSigned}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = make_fixture(t, std::string(c.name) + "/", c.version);
    std::string name = c.name;
    if (name == "missing arduino.exe") {
      ASSERT_EQ(0, unlink((dir + "arduino.exe").c_str()));
    } else if (name == "pde.jar written by zip to a pipe" || name == "signed pde.jar") {
      /* Rewritten by the real tools; the members stay as they were. */
      std::string to_jar = name == "signed pde.jar"
                               ? "jar cfM ../pde.jar . && keytool -genkeypair -keystore "
                                 "../ks -storepass secret -keypass secret -alias tk "
                                 "-dname CN=tk -keyalg EC -validity 2 && jarsigner "
                                 "-keystore ../ks -storepass secret ../pde.jar tk"
                               : "zip -qr - . | cat > ../pde.jar";
      std::string out;
      ASSERT_EQ(0, run_command("cd '" + dir +
                                   "lib' && mkdir members && cd members && "
                                   "unzip -q ../pde.jar && rm ../pde.jar && (" +
                                   to_jar +
                                   ") >/dev/null 2>&1 && cd .. && rm -rf members ks && "
                                   "unzip -tq pde.jar 2>&1",
                               &out))
          << out;
    } else if (name == "damaged pde.jar") {
      std::string jar = read_file(dir + "lib/pde.jar");
      ASSERT_GT(jar.size(), 100u);
      jar.resize(jar.size() / 2); /* the central directory is gone */
      write_file(dir + "lib/pde.jar", jar);
    } else {
      /* Keep Editor.class, swap Base.class for one of the same size A. */
      std::map<std::string, std::string> members = zip_members(dir + "lib/pde.jar");
      std::string &base = members["processing/app/Base.class"];
      ASSERT_FALSE(base.empty());
      uint32_t sum = cksum_final(
          cksum_update(0, (const unsigned char *)base.data(), (uint32_t)base.size()),
          (uint32_t)base.size());
      ASSERT_EQ(0, forge_cksum_bytes((unsigned char *)&base[0], (uint32_t)base.size(),
                                     sum + 1, "Base"));
      std::vector<fixture_member> list;
      for (const auto &m : members)
        list.push_back({m.first.c_str(), (const unsigned char *)m.second.data(),
                        (uint32_t)m.second.size()});
      ASSERT_EQ(0, write_fixture_zip((dir + "lib/pde.jar").c_str(), list.data(),
                                     (int)list.size()))
          << fixture_error_text;
    }
    std::string before = tree_listing(dir);
    /* Each version's reason in words; versions with the same reason share
    ** a line. With --verbose, a line per version with its rule line. */
    std::string head = kPrefix + "Not a supported Arduino folder: \"" + dir +
                       "\" (supported: 0022, 0023, 1.0-rc2).\n";
    std::string words[3], grouped, verbose;
    for (int v = 0; v < 3; v++) {
      size_t cut = c.reasons[v].find("\": ");
      words[v] = c.reasons[v].substr(cut + 3);
      verbose += std::string("  ") + versions[v] + ": " + words[v] + " (rule " +
                 c.reasons[v].substr(0, cut + 1) + ")\n";
    }
    for (int v = 0; v < 3; v++) {
      if (std::find(words, words + v, words[v]) != words + v)
        continue;
      grouped += std::string("  ") + versions[v];
      for (int w = v + 1; w < 3; w++)
        if (words[w] == words[v])
          grouped += std::string(", ") + versions[w];
      grouped += ": " + words[v] + "\n";
    }
    const std::string advice = "Give --dir the folder that holds arduino.exe, unpacked "
                               "from one of these Arduino releases.\n";
    CliRun r = run_cli({"--dir", dir});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(head + grouped + advice, r.err);
    EXPECT_EQ(std::string::npos, r.err.find("line ")) << "no rule lines without -v";
    CliRun v = run_cli({"--dir", dir, "--verbose"});
    EXPECT_EQ(2, v.status);
    EXPECT_EQ(head + verbose + advice, v.err);
    EXPECT_EQ(before, tree_listing(dir)) << "a refused folder is left alone";
  }
}

/* A folder that holds an Arduino folder one level below (the folder it was
** unpacked into was named): the explanation offers that one, as text and
** as the JSON object's advice, with its reasons. */
TEST(CliRecognition, OffersTheArduinoFolderOneLevelBelow) {
  TempDir t;
  std::string inner = make_fixture(t, "unpacked/arduino-0023/", "0023");
  make_dirs(t / "unpacked/other/");
  std::string outer = t / "unpacked/";
  const std::string offer =
      "The folder \"arduino-0023/\" in it is Arduino 0023: use --dir \"" + inner + "\".";
  CliRun r = run_cli({"--dir", outer, "--dry-run"});
  EXPECT_EQ(2, r.status);
  std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(3u, err.size()) << r.err;
  EXPECT_EQ("  0022, 0023, 1.0-rc2: arduino.exe is missing", err[1]);
  EXPECT_EQ(offer, err[2]);

  CliRun j = run_cli({"--dir", outer, "--dry-run", "--json"});
  EXPECT_EQ(2, j.status);
  EXPECT_EQ(r.err, j.err);
  ASSERT_EQ("", json_problem(j));
  TempDir py;
  write_file(py / "o.json", j.out);
  std::string shown;
  ASSERT_EQ(0,
            run_command("python3 -c 'import json, sys\n"
                        "o = json.load(open(sys.argv[1]))\n"
                        "print(o[\"arduino\"], o[\"entries\"], o[\"advice\"])\n"
                        "for r in o[\"reasons\"]: print(r[\"version\"], r[\"why\"])' " +
                            quote(py / "o.json"),
                        &shown))
      << shown;
  EXPECT_EQ("None [] " + offer +
                "\n0022 arduino.exe is missing\n0023 arduino.exe is missing\n1.0-rc2 "
                "arduino.exe is missing\n",
            shown);
}

/* ---- dry run ---- */

namespace {

/* The dry run's output for a fixture, with the folder written as FOLDER/ and
** the time line left out, as it is stored in golden/. */
std::string stable_plan(const CliRun &r, const std::string &dir) {
  std::string out;
  for (const std::string &line : lines_of(r.out))
    if (line.rfind("Time taken: ", 0) != 0)
      out += line + "\n";
  replace_all(out, dir, "FOLDER/");
  return out;
}

} // namespace

TEST(CliDryRun, EqualsTheStoredPlanAndChangesNothing) {
  std::vector<std::string> libs = all_library_names();
  ASSERT_GE(libs.size(), 2u);
  std::string chosen = libs[0] + "," + libs[1];
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", version);
    std::string before = tree_listing(dir);
    std::map<std::string, std::string> contents = tree_contents(dir);
    CliRun r = run_cli({"--dir", dir, "--dry-run", "--libraries", chosen});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(before, tree_listing(dir));
    EXPECT_TRUE(contents == tree_contents(dir)) << "the dry run changed a file";
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ((size_t)PAYLOAD_COUNT + 3, out.size());
    for (int i = 0; i < PAYLOAD_COUNT; i++)
      EXPECT_EQ(0u, out[i + 1].rfind(std::string(payload_names[i]) + ": ", 0))
          << "entry " << i << " in table order: " << out[i + 1];
    EXPECT_EQ(0u, out.back().rfind("Time taken: ", 0));

    std::string plan = stable_plan(r, dir);
    std::string golden = std::string(TK_GOLDEN_DIR) + "/dry_run_" + version + ".txt";
    if (getenv("TK_UPDATE_GOLDEN"))
      write_file(golden, plan);
    EXPECT_EQ(read_file(golden), plan)
        << "stored plan " << golden << " (TK_UPDATE_GOLDEN=1 rewrites it)";
  }
}

TEST(CliDryRun, EveryPlannedStepIsWhatTheInstallDoes) {
  std::vector<std::string> libs = all_library_names();
  std::string chosen = libs[0] + "," + libs[1];
  for (const char *version : versions) {
    SCOPED_TRACE(version);
    TempDir t;
    std::string fresh = make_fixture(t, "fresh/", version);
    std::string dir = make_fixture(t, "arduino/", version);
    CliRun plan = run_cli({"--dir", dir, "--dry-run", "--libraries", chosen});
    ASSERT_EQ(0, plan.status) << plan.err;
    CliRun done = run_cli({"--dir", dir, "--libraries", chosen});
    ASSERT_EQ(0, done.status) << done.err;

    std::set<std::string> touched; /* files the plan writes, merges or patches */
    std::map<std::string, std::string> before = tree_contents(fresh);
    std::map<std::string, std::string> after = tree_contents(dir);
    int counts[5] = {0, 0, 0, 0, 0}; /* written, patched, merged, deleted, skipped */
    for (const std::string &line : lines_of(plan.out)) {
      size_t sep = line.find(": ");
      if (sep == std::string::npos || payload_find(line.substr(0, sep).c_str()) < 0)
        continue;
      std::string name = line.substr(0, sep), step = line.substr(sep + 2);
      SCOPED_TRACE(line);
      std::string bytes = payload_text(name.c_str());
      if (step.rfind("write ", 0) == 0) {
        counts[0]++;
        std::string rel = step.substr(6);
        EXPECT_EQ(bytes, read_file(dir + rel));
        touched.insert(rel);
      } else if (step.rfind("patch ", 0) == 0) {
        counts[1]++;
        size_t m = step.find(" member ");
        ASSERT_NE(std::string::npos, m);
        std::string archive = step.substr(6, m - 6), member = step.substr(m + 8);
        EXPECT_EQ(bytes, zip_members(dir + archive)[member]);
        touched.insert(archive);
      } else if (step.rfind("merge ", 0) == 0) {
        counts[2]++;
        std::string rel = step.substr(6);
        EXPECT_NE(std::string::npos, read_file(dir + rel).find(bytes));
        touched.insert(rel);
      } else if (step.rfind("delete ", 0) == 0) {
        counts[3]++;
        EXPECT_FALSE(file_exists(dir + step.substr(7)));
        touched.insert(step.substr(7));
      } else {
        counts[4]++;
        EXPECT_EQ(0u, step.rfind("skip", 0));
      }
    }
    /* Nothing changed that the plan did not name. */
    for (const auto &f : after) {
      if (f.second == "(folder)")
        continue;
      auto old = before.find(f.first);
      if (old == before.end() || old->second != f.second) {
        EXPECT_TRUE(touched.count(f.first)) << "not in the plan: " << f.first;
      }
    }
    /* The words of each count are cli_summary_text's (CliSummary). */
    install_counts_info counted{};
    counted.written = counts[0];
    counted.patched = counts[1];
    counted.merged = counts[2];
    counted.deleted = counts[3];
    counted.skipped = counts[4];
    char summary[200];
    cli_summary_text(counted, summary, sizeof summary);
    EXPECT_EQ("Would do: " + std::string(summary) + ".",
              lines_of(plan.out)[PAYLOAD_COUNT + 1]);
    EXPECT_NE(std::string::npos, done.out.find("Done: " + std::string(summary) + "."));
  }
}

/* A dry run also checks that every target can be written: run by an
** unprivileged user on folders it owns, with one place made read-only, it
** names each target it could not write and fails, and the real install by
** the same user fails there too (or both succeed). */
TEST(CliDryRun, FailsOnTargetsThatCannotBeWritten) {
  const struct {
    const char *name;
    const char *locked; /* below the folder; "" the folder itself */
    int mode;           /* given to it; 0: the folder stays root's */
    const char *first;  /* the first target named, or null */
    int count;          /* how many are named */
  } cases[] = {
      {"nothing locked", nullptr, 0, nullptr, 0},
      {"the folder is root's", "", 0, ".tavrinkit/", 6},
      {"a read-only folder", "lib", 0555, "lib/keywords.txt", 2},
      {"a read-only file in a writable folder", "lib/keywords.txt", 0444,
       "lib/keywords.txt", 1},
      {"a missing folder below a read-only one", "hardware", 0555,
       "hardware/tavrin/cores/tavrin/Arduino.h", 30},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", "0022");
    make_dirs(t / "out/");
    hand_over(t / "out/");
    hand_over(dir);
    if (c.locked && c.mode) {
      ASSERT_EQ(0, chmod((dir + c.locked).c_str(), (mode_t)c.mode));
    } else if (c.locked) {
      ASSERT_EQ(0, chown(dir.c_str(), 0, 0));
    }
    std::string before = tree_listing(dir);
    auto as_user = [&](const std::vector<std::string> &args) {
      std::string cmd = command_line(args) + " >" + quote(t / "out/stdout") + " 2>" +
                        quote(t / "out/stderr") + " </dev/null";
      CliRun r;
      r.status = run_unprivileged([&] {
        int rc = system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
      });
      r.out = read_file(t / "out/stdout");
      r.err = read_file(t / "out/stderr");
      return r;
    };
    CliRun plan = as_user({"--dir", dir, "--dry-run", "--libraries", "all"});
    EXPECT_EQ(before, tree_listing(dir)) << "the dry run changed the folder";
    std::vector<std::string> err = lines_of(plan.err);
    if (!c.first) {
      EXPECT_EQ(0, plan.status) << plan.err;
      EXPECT_EQ("", plan.err);
    } else {
      EXPECT_EQ(1, plan.status);
      ASSERT_EQ((size_t)c.count + 1, err.size()) << plan.err;
      EXPECT_EQ(std::string("tavrinkit-install: cannot write \"") + c.first +
                    "\": Access is denied.",
                err[0]);
      for (int k = 0; k < c.count; k++)
        EXPECT_EQ(0u, err[k].rfind("tavrinkit-install: cannot write \"", 0)) << err[k];
      EXPECT_EQ(
          "tavrinkit-install: the installation would fail: " + std::to_string(c.count) +
              (c.count == 1 ? " target" : " targets") + " cannot be written.",
          err.back());
    }
    /* The whole plan is still printed, with its summary. */
    EXPECT_NE(std::string::npos, plan.out.find("\nWould do: ")) << plan.out;

    CliRun done = as_user({"--dir", dir, "--libraries", "all"});
    EXPECT_EQ(plan.status, done.status) << done.err;
  }
}

/* A dry run fails exactly when the install would fail for a reason of its
** targets, and names the target the install stops at: each obstacle in
** the folder, and none (a folder too deep for its longest target is
** refused before any target is checked: CliFolder.TooDeepIsSaidUpFront). A failed install
*leaves the tree as it was, our own
** folder included (no installation is recorded). */
TEST(CliDryRun, FailsExactlyWhenTheInstallFails) {
  TempDir outside;
  make_dirs(outside / "Bounce/");
  struct Case {
    const char *what;
    size_t depth; /* length of the folder's path, 0 for a short one */
    std::function<void(const std::string &dir)> plant;
    const char *named;  /* the target the dry run names first ("?": any), null
                        ** when both succeed */
    const char *failed; /* what the install's message names */
  } cases[] = {
      {"nothing in the way", 0, [](const std::string &) {}, nullptr, nullptr},
      {"a folder where a file goes", 0,
       [](const std::string &d) {
         remove_tree(d + "lib/keywords.txt");
         make_dirs(d + "lib/keywords.txt/");
       },
       "lib/keywords.txt", "\"lib/keywords.txt\""},
      {"a file where a folder goes", 0,
       [](const std::string &d) { write_file(d + "examples/Tavrin", "mine"); },
       "examples/Tavrin/Tutorial1/Blink/Blink.pde", "examples/Tavrin/\""},
      {"a link that leads outside", 0,
       [&](const std::string &d) {
         remove_tree(d + "libraries/Bounce");
         EXPECT_EQ(
             0, symlink((outside / "Bounce").c_str(), (d + "libraries/Bounce").c_str()));
       },
       "libraries/Bounce/Bounce.cpp", "it leads outside the Arduino folder"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string rel = "a/";
    if (c.depth)
      rel = std::string(c.depth - t.path().size() - 1, 'd') + "/";
    std::string dir = make_fixture(t, rel, "0022");
    if (c.depth) {
      ASSERT_EQ(c.depth, dir.size());
    }
    c.plant(dir);
    std::string before = tree_listing(dir);
    CliRun plan = run_cli({"--dir", dir, "--dry-run", "--libraries", "all"});
    EXPECT_EQ(before, tree_listing(dir)) << "the dry run changed the folder";
    CliRun done = run_cli({"--dir", dir, "--libraries", "all"});
    EXPECT_EQ(plan.status, done.status) << plan.err << "\n---\n" << done.err;
    if (!c.named) {
      EXPECT_EQ(0, done.status) << done.err;
      continue;
    }
    EXPECT_EQ(1, done.status);
    EXPECT_EQ(before, tree_listing(dir)) << "the failed install left something";
    /* The install stops at the first target it cannot write; the dry run
    ** names that one first. */
    std::string first = first_line(plan.err);
    ASSERT_EQ(0u, first.rfind(kPrefix + "cannot write \"", 0)) << plan.err;
    std::string target = first.substr(kPrefix.size() + 14);
    target = target.substr(0, target.find('"'));
    if (std::string(c.named) != "?") {
      EXPECT_EQ(c.named, target);
    }
    EXPECT_NE(std::string::npos, done.err.find(c.failed)) << done.err;
  }
}

/* ---- full install ---- */

TEST(CliInstall, InstallsWhatTheWizardInstalls) {
  std::vector<std::string> libs = all_library_names();
  const std::vector<std::vector<std::string>> choices = {
      {}, {libs[0], libs[libs.size() - 1]}, libs};
  const char *const library_args[] = {"none", nullptr, "all"};
  for (const char *version : versions) {
    for (size_t c = 0; c < choices.size(); c++) {
      std::string library_arg =
          library_args[c] ? library_args[c] : libs[0] + "," + libs[libs.size() - 1];
      SCOPED_TRACE(std::string(version) + " --libraries " + library_arg);
      TempDir t;
      std::string cli_dir = make_fixture(t, "cli/", version);
      std::string wiz_dir = make_fixture(t, "wizard/", version);
      CliRun r = run_cli({"--dir", cli_dir, "--libraries", library_arg});
      ASSERT_EQ(0, r.status) << r.err;
      EXPECT_EQ("", r.err);
      ASSERT_EQ(0, wizard_install(wiz_dir, choices[c])) << error_text;
      expect_same_tree(wiz_dir, cli_dir);
      std::vector<std::string> out = lines_of(r.out);
      ASSERT_EQ(3u, out.size()) << r.out;
      EXPECT_EQ(0u, out[1].rfind("Done: ", 0));
      EXPECT_EQ(0u, out[2].rfind("Time taken: ", 0));
    }
  }
}

TEST(CliInstall, AFolderInstalledOnceIsRecognisedAndInstalledAgain) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0023");
  ASSERT_EQ(0, run_cli({"--dir", dir, "--libraries", "all"}).status);
  std::string once = tree_listing(dir);
  CliRun again = run_cli({"--dir", dir, "--libraries", "all"});
  EXPECT_EQ(0, again.status) << again.err;
  EXPECT_EQ(once, tree_listing(dir));
}

/* A file without write bits is replaced and put back as on any POSIX
** system, where its folder's rights decide: nothing stands in the way as
** a read-only file does on Windows, and the kept copies of such files go
** at the uninstall as any other. */
TEST(CliInstall, FilesWithoutWriteBitsAreReplacedAndPutBack) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  for (const char *rel : {"lib/keywords.txt", "lib/pde.jar"})
    ASSERT_EQ(0, chmod((dir + rel).c_str(), 0444));
  std::string before = user_tree_state(dir);
  for (const char *mode : {"--dry-run", "--libraries=all", "--uninstall"}) {
    SCOPED_TRACE(mode);
    CliRun r = run_cli({"--dir", dir, mode});
    EXPECT_EQ(0, r.status) << r.err;
  }
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit"));
}

/* An editor archive as the JDK's jar tool writes it (every name flagged
** UTF-8), with a large member first so that every patched member lies in
** its back half: after the install, unzip and zip find the archive sound and
** java runs the patched editor. */
TEST(CliInstall, IntoAnArchiveWrittenByTheJdk) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  std::string out;
  ASSERT_EQ(0,
            run_command("cd " + quote(dir + "lib") +
                            " && mkdir members && cd members && unzip -q ../pde.jar && "
                            "head -c 300000 /dev/urandom > aaa-padding.bin && "
                            "jar cfM ../pde.jar aaa-padding.bin META-INF processing && "
                            "cd .. && rm -rf members 2>&1",
                        &out))
      << out;
  CliRun r = run_cli({"--dir", dir});
  ASSERT_EQ(0, r.status) << r.err;
  std::string jar = quote(dir + "lib/pde.jar");
  EXPECT_EQ(0, run_command("unzip -tq " + jar + " 2>&1", &out)) << out;
  EXPECT_EQ(0, run_command("zip -T " + jar + " 2>&1", &out)) << out;
  EXPECT_EQ(0, run_command("java -cp " + jar + " processing.app.Base 2>&1", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("0022")) << out;
}

/* ---- failures ---- */

TEST(CliFailure, ReportsTheWizardsErrorAndAdvice) {
  /* Folders that cannot be made, for a tool program (with the anti-virus
  ** paragraph) and for a core file; as root, whom permissions do not stop. */
  const struct {
    const char *name;
    const char *blocker; /* location key whose folder is made a file */
  } cases[] = {
      {"tool folder is a file", "TOOL_SUBDIR"},
      {"core folder is a file", "CORES_SUBDIR"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    std::string cli_dir = make_fixture(t, "cli/", "0022");
    std::string wiz_dir = make_fixture(t, "wizard/", "0022");
    ASSERT_EQ(1, detect_version(cli_dir.c_str()));
    std::string where = lookup_location(c.blocker);
    ASSERT_FALSE(where.empty());
    /* The first folder of the location that the fixture lacks becomes a
    ** file; when it has them all, the first tool becomes a folder. */
    std::string block;
    for (size_t at = where.find('/'); at != std::string::npos;
         at = where.find('/', at + 1)) {
      if (!is_directory(cli_dir + where.substr(0, at))) {
        block = where.substr(0, at);
        break;
      }
    }
    for (const std::string &dir : {cli_dir, wiz_dir}) {
      if (block.empty())
        write_file(dir + where + "tavrin.exe/keep", "in the way");
      else
        write_file(dir + block, "in the way");
    }

    CliRun r = run_cli({"--dir", cli_dir});
    ASSERT_EQ(-1, wizard_install(wiz_dir, {}));
    /* The writer names the folder it could not make with its full path. */
    std::string advice = compose_advice(), cause = error_text;
    replace_all(advice, wiz_dir, cli_dir);
    replace_all(cause, wiz_dir, cli_dir);
    EXPECT_EQ(1, r.status);
    /* The wizard's advice, then the word that the run was undone. */
    EXPECT_EQ(kPrefix + advice + kUndone, r.err);
    EXPECT_EQ(0u, r.err.rfind(kPrefix + cause, 0)) << r.err;
    EXPECT_EQ(std::string(c.blocker) == "TOOL_SUBDIR",
              r.err.find("Anti-virus software") != std::string::npos);
  }
}

TEST(CliFailure, AFolderTheUserMayNotWriteGivesTheNonAdministratorAdvice) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  make_dirs(t / "out/");
  hand_over(t / "out/");
  /* The program, run by the unprivileged user on a folder it may only read. */
  std::string cmd = command_line({"--dir", dir}) + " >" + quote(t / "out/stdout") +
                    " 2>" + quote(t / "out/stderr");
  int status = run_unprivileged([&] {
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
  });
  EXPECT_EQ(1, status);
  /* The same loop in this code, as the same user: the wizard's report. */
  std::string expected;
  run_unprivileged(
      [&] {
        wizard_install(dir, {});
        fputs(compose_advice(), stdout);
        fflush(stdout);
        return 0;
      },
      &expected);
  std::string err = read_file(t / "out/stderr");
  EXPECT_EQ(kPrefix + expected + kUndone, err);
  EXPECT_NE(std::string::npos,
            err.find("You may need to run this installer with administrator access"));
}

namespace {

/* Makes the next install into dir fail late: at its last entry (a folder
** where boards.txt goes) or at the archive's commit after it (lib/pde.jar
** a bind mount on itself, which no rename can replace; umount2 undoes it).
** false when this machine allows no bind mount. */
bool plant_late_failure(const std::string &dir, bool at_commit) {
  std::string jar = dir + "lib/pde.jar";
  if (at_commit)
    return mount(jar.c_str(), jar.c_str(), nullptr, MS_BIND, nullptr) == 0;
  EXPECT_EQ(1, detect_version(dir.c_str()));
  write_file(dir + lookup_location("BOARDS_SUBDIR") + "boards.txt/keep", "in the way");
  return true;
}

} // namespace

/* The editor's archive reaches the disk once, after the last entry: a run
** that fails before that leaves it byte for byte as it was, and a commit
** that cannot be put in place names the first class, with the advice of a
** failed class. */
TEST(CliFailure, TheArchiveChangesOnlyWhenTheWholeRunSucceeds) {
  const struct {
    const char *what;
    bool at_commit; /* the failure is the archive's own commit */
  } cases[] = {
      {"boards.txt, the last entry, is a folder", false},
      {"lib/pde.jar is a mount point that cannot be renamed over", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", "0022");
    std::string jar = dir + "lib/pde.jar";
    CliRun plan = run_cli({"--dir", dir, "--dry-run"});
    ASSERT_EQ(0, plan.status) << plan.err;
    const std::string patch = ": patch lib/pde.jar member ";
    size_t at = plan.out.find(patch);
    ASSERT_NE(std::string::npos, at);
    std::string first = plan.out.substr(at + patch.size());
    first = first.substr(0, first.find('\n'));
    if (!plant_late_failure(dir, c.at_commit)) {
      printf("note: no bind mount on this machine; case left out\n");
      continue;
    }
    std::string before = read_file(jar);
    CliRun r = run_cli({"--dir", dir});
    if (c.at_commit)
      umount2(jar.c_str(), MNT_DETACH);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_EQ(before, read_file(jar));
    std::string cause = first_line(r.err);
    if (c.at_commit) {
      EXPECT_EQ(0u,
                cause.rfind(kPrefix + "Unable to write changes to \"lib/pde.jar\", ", 0));
      EXPECT_NE(std::string::npos, cause.find(" object \"" + first + "\".")) << cause;
    } else {
      EXPECT_EQ(kPrefix +
                    "Error while reading \"hardware/tavrin/boards.txt\". A folder stands "
                    "where the file should be.",
                cause);
    }
    EXPECT_EQ(c.at_commit, r.err.find("Anti-virus software") != std::string::npos);
    std::string listing = tree_listing(dir);
    EXPECT_EQ(std::string::npos, listing.find("/.pde.jar."))
        << "no temporary file is left";

    /* The same run with --json: the same text on standard error, and an
    ** object that says where the run stopped (the entry whose step failed,
    ** marked in "entries" as the last one, or for the archive's commit the
    ** first class it writes), whether it was undone, and the error and the
    ** advice apart. */
    /* A start without the mount finishes an undo the mount held up. */
    if (c.at_commit) {
      ASSERT_EQ(0, run_cli({"--dir", dir, "--dry-run", "-q"}).status);
    }
    ASSERT_TRUE(plant_late_failure(dir, c.at_commit));
    CliRun j = run_cli({"--dir", dir, "--json"});
    if (c.at_commit)
      umount2(jar.c_str(), MNT_DETACH);
    EXPECT_EQ(1, j.status);
    EXPECT_EQ(r.err, j.err);
    EXPECT_EQ(before, read_file(jar));
    ASSERT_EQ("", json_problem(j));
    size_t step = plan.out.find(c.at_commit ? patch : ": merge ");
    ASSERT_NE(std::string::npos, step);
    size_t line = plan.out.rfind('\n', step) + 1; /* npos + 1: the first line */
    std::string entry = plan.out.substr(line, step - line);
    std::string target =
        c.at_commit ? "lib/pde.jar"
                    : plan.out.substr(step + 8, plan.out.find('\n', step) - step - 8);
    bool undone = r.err.find(kUndone + 1) != std::string::npos;
    EXPECT_TRUE(undone || c.at_commit) << "only a mount point resists the undo";
    EXPECT_EQ((c.at_commit ? "commit " : "entry ") + entry + " " + target + "\n" +
                  (undone ? "done" : "incomplete") + "\n" +
                  (c.at_commit ? "[]\n-" : "['" + entry + "']\n" + entry) +
                  "\nTrue True\n",
              json_eval(j, "f = o['failure']\n"
                           "print(f['stage'], f['entry'], f['target'])\n"
                           "print(o['rollback'])\n"
                           "failed = [e['name'] for e in o['entries'] if e['failed']]\n"
                           "print(failed)\n"
                           "print(o['entries'][-1]['name'] if failed else '-')\n"
                           "print(o['error'] not in o['advice'], 'make sure you do not "
                           "have a copy of Arduino running' in o['advice'])"));
  }
}

/* ---- driver ---- */

TEST(CliDriver, InstallsThenUpdatesWithThePagesTexts) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  make_dirs(t / "system/");
  make_dirs(t / "tmp/");
  std::string env =
      "TAVRINKIT_SYSTEM_DIR=" + quote(t / "system/") + " TMPDIR=" + quote(t / "tmp");
  CliRun skip = run_cli({"--dir", dir}, env);
  EXPECT_EQ(0, skip.status);
  EXPECT_EQ("", tree_listing(t / "system/")) << "skip is the default: no driver work";

  CliRun install = run_cli({"--dir", dir, "--driver", "install"}, env);
  ASSERT_EQ(0, install.status) << install.err;
  std::vector<std::string> out = lines_of(install.out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(driver_installed_text, out[1]);
  EXPECT_NE("", tree_listing(t / "system/"));

  CliRun again = run_cli({"--dir", dir, "--driver", "install"}, env);
  EXPECT_EQ(0, again.status);
  EXPECT_EQ(driver_installed_text, lines_of(again.out).at(1));

  CliRun update = run_cli({"--dir", dir, "--driver", "update"}, env);
  ASSERT_EQ(0, update.status) << update.err;
  char message[1024];
  snprintf(message, sizeof message, driver_update_format, 0);
  EXPECT_NE(std::string::npos, update.out.find(std::string("\"\n") + message + "\n"));

  CliRun dry = run_cli({"--dir", dir, "--driver", "install", "--dry-run"}, env);
  EXPECT_EQ(0, dry.status);
  EXPECT_EQ("driver: nothing to install", lines_of(dry.out).at(1));
  CliRun dry_update = run_cli({"--dir", dir, "--driver", "update", "--dry-run"}, env);
  EXPECT_EQ(0, dry_update.status);
  EXPECT_EQ("driver: would update the devices of the installed driver",
            lines_of(dry_update.out).at(1));
  EXPECT_EQ("", tree_listing(t / "tmp/")) << "every run removes what it staged";
}

TEST(CliDriver, UpdateBeforeInstallIsRefused) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  make_dirs(t / "system/");
  make_dirs(t / "tmp/");
  std::string env =
      "TAVRINKIT_SYSTEM_DIR=" + quote(t / "system/") + " TMPDIR=" + quote(t / "tmp");
  CliRun r = run_cli({"--dir", dir, "--driver", "update"}, env);
  EXPECT_EQ(CLI_EXIT_DRIVER, r.status) << "the driver step has a status of its own";
  EXPECT_EQ(kPrefix +
                "The USB Serial driver is not installed yet: use --driver install.\n",
            r.err);
  EXPECT_EQ(1u, lines_of(r.out).size()) << "no file was installed";
  EXPECT_EQ("", tree_listing(t / "tmp/")) << "a failed run removes what it staged too";
}

/* Per played Windows: served by the system's own driver (nothing written
** to the store), the 32-bit program on 64-bit Windows 7 (pointed to the
** 64-bit one), the catalog refusal of 64-bit Windows 8.1 in words. A dry
** run first, on the same system: it says what the step would do, writes
** nothing to the store, and where the step is refused before anything is
** tried it is refused alike (the same text, the same status). */
TEST(CliDriver, ByWindowsVersionAndBitness) {
  char needs64[1024];
  snprintf(needs64, sizeof needs64, driver_needs64_format, "tavrinkit-install64.exe");
  char updated[1024];
  snprintf(updated, sizeof updated, driver_update_format, 0);
  const std::string nothing = "driver: nothing to install";
  const std::string would_update =
      "driver: would update the devices of the installed driver";
  const std::string would_install =
      "driver: would install the USB Serial driver (1 INF file)";
  const struct {
    const char *windows, *mode;
    int status;
    std::string out2, err;
    bool store_written;
    int dry_status;
    std::string dry_out2; /* "": the dry run refuses as the real run does */
  } cases[] = {
      {"10.0.19045 wow64", "install", 0, driver_system_text, "", false, 0, nothing},
      {"10.0.19045 x64", "update", 0, updated, "", false, 0, would_update},
      {"6.1 wow64", "install", 3, "", kPrefix + needs64 + "\n", false, 3, ""},
      {"6.1 wow64", "update", 3, "", kPrefix + needs64 + "\n", false, 3, ""},
      {"6.0 wow64", "install", 3, "", kPrefix + needs64 + "\n", false, 3, ""},
      {"6.3 wow64", "install", 3, "", kPrefix + needs64 + "\n", false, 3, ""},
      /* The refusal comes from the store's own check of the INF as it is
      ** installed: a dry run, which installs nothing, cannot see it. */
      {"6.3 x64", "install", 3, "",
       kPrefix + driver_catalog_text +
           "\nRun it again with --driver skip to install the files without the driver.\n",
       false, 0, would_install},
      {"6.1 x64", "install", 0, driver_installed_text, "", true, 0, would_install},
      {"5.1 x86", "install", 0, driver_installed_text, "", true, 0, would_install},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.windows) + " " + c.mode);
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", "0022");
    make_dirs(t / "system/");
    make_dirs(t / "tmp/");
    std::string env = "TAVRINKIT_WINDOWS=" + quote(c.windows) +
                      " TAVRINKIT_SYSTEM_DIR=" + quote(t / "system/") +
                      " TMPDIR=" + quote(t / "tmp");
    CliRun dry = run_cli({"--dir", dir, "--driver", c.mode, "--dry-run"}, env);
    EXPECT_EQ(c.dry_status, dry.status) << dry.err;
    std::vector<std::string> dry_out = lines_of(dry.out);
    if (c.dry_out2.empty()) {
      EXPECT_EQ(c.err, dry.err);
      EXPECT_EQ(1u, dry_out.size()) << "the plan stops where the real run stops";
    } else {
      EXPECT_EQ("", dry.err);
      EXPECT_EQ(c.dry_out2, dry_out.at(1));
      EXPECT_EQ((size_t)PAYLOAD_COUNT + 4, dry_out.size())
          << "and the whole plan follows";
    }
    EXPECT_EQ("", tree_listing(t / "system/")) << "a dry run installs no driver";

    CliRun r = run_cli({"--dir", dir, "--driver", c.mode}, env);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.err, r.err);
    std::vector<std::string> out = lines_of(r.out);
    if (c.out2.empty()) {
      EXPECT_EQ(1u, out.size()) << "no file was installed";
    } else {
      /* after the recognition line, before the summary */
      EXPECT_EQ(out.at(0).size(), r.out.find("\n" + c.out2 + "\n")) << r.out;
    }
    EXPECT_EQ(c.store_written, tree_listing(t / "system/") != "");
  }
}

/* The summary's counts, each noun in the number its count asks for. */
TEST(CliSummary, EveryCountInItsNumber) {
  const struct {
    install_counts_info counts;
    const char *text;
  } cases[] = {
      {{1, 1, 1, 1, 1},
       "1 file written, 1 class patched, 1 boards file merged, 1 file deleted, "
       "1 entry skipped"},
      {{0, 0, 0, 0, 0},
       "0 files written, 0 classes patched, 0 boards files merged, 0 files deleted, "
       "0 entries skipped"},
      {{60, 18, 2, 3, 128},
       "60 files written, 18 classes patched, 2 boards files merged, 3 files deleted, "
       "128 entries skipped"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    char out[200];
    cli_summary_text(c.counts, out, sizeof out);
    EXPECT_STREQ(c.text, out);
  }
  /* Too small a buffer keeps whole counts only. */
  char small[40];
  cli_summary_text(cases[0].counts, small, sizeof small);
  EXPECT_STREQ("1 file written, 1 class patched", small);
}

/* Without administrator rights the driver step stops, and says how to go
** on: run again with the rights, or with --driver skip (not the page's
** "right click on this program"). */
TEST(CliDriver, WithoutAdministratorRightsSaysHowToGoOn) {
  const std::string again =
      "Run tavrinkit-install again as an administrator (on Linux "
      "as root), or with --driver skip to install the files without "
      "the driver.\n";
  const std::string needs = kPrefix + "The USB Serial driver needs to be installed, and "
                                      "installing it needs administrator access.\n";
  const struct {
    const char *mode;
    bool installed_before; /* by the administrator, into the same system */
    std::string out2, err;
  } cases[] = {
      {"install", false, "", needs + again},
      {"update", false, "", needs + again},
      {"update", true, driver_installed_text,
       kPrefix + "Updating the driver needs administrator access.\n" + again},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.installed_before ? " after an install" : ""));
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", "0022");
    make_dirs(t / "out/tmp/");
    make_dirs(t / "out/system/");
    std::string env = "TAVRINKIT_SYSTEM_DIR=" + quote(t / "out/system/") +
                      " TMPDIR=" + quote(t / "out/tmp");
    if (c.installed_before) {
      ASSERT_EQ(0, run_cli({"--dir", dir, "--driver", "install"}, env).status);
    }
    hand_over(t / "out/");
    std::string cmd = env + " " + command_line({"--dir", dir, "--driver", c.mode}) +
                      " >" + quote(t / "out/stdout") + " 2>" + quote(t / "out/stderr");
    int status = run_unprivileged([&] {
      int rc = system(cmd.c_str());
      return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
    });
    EXPECT_EQ(CLI_EXIT_DRIVER, status);
    EXPECT_EQ(c.err, read_file(t / "out/stderr"));
    std::vector<std::string> out = lines_of(read_file(t / "out/stdout"));
    ASSERT_EQ(c.out2.empty() ? 1u : 2u, out.size()) << "no file was installed";
    if (!c.out2.empty()) {
      EXPECT_EQ(c.out2, out[1]);
    }
    EXPECT_EQ("", tree_listing(t / "out/tmp/")) << "what was staged is gone";

    /* The JSON object holds the failure and the advice apart. */
    CliRun j;
    std::string json_cmd =
        env + " " + command_line({"--dir", dir, "--driver", c.mode, "--json"}) + " >" +
        quote(t / "out/stdout") + " 2>" + quote(t / "out/stderr");
    j.status = run_unprivileged([&] {
      int rc = system(json_cmd.c_str());
      return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
    });
    j.out = read_file(t / "out/stdout");
    EXPECT_EQ(CLI_EXIT_DRIVER, j.status);
    EXPECT_EQ(c.err, read_file(t / "out/stderr"));
    EXPECT_EQ("", json_problem(j));
    std::string advice = again.substr(0, again.size() - 1);
    EXPECT_NE(std::string::npos, j.out.find("\"advice\": \"" + advice + "\"")) << j.out;
    EXPECT_NE(std::string::npos, j.out.find("\"entries\": []")) << j.out;
  }
}

/* ---- output ---- */

TEST(CliOutput, PipedOutputHoldsNoControlCharacters) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "1.0-rc2");
  make_dirs(t / "empty/");
  const std::vector<std::vector<std::string>> runs = {
      {"--dir", dir, "--dry-run", "--libraries", "all"},
      {"--dir", dir, "--libraries", "all"},
      {"--dir", t / "empty/"},
      {"--list-libraries"},
      {"--help"},
      {"--dir", dir + "\x1b[31m"},
  };
  for (const auto &args : runs) {
    SCOPED_TRACE(args.back());
    CliRun r = run_cli(args);
    EXPECT_FALSE(has_control_characters(r.out)) << r.out;
    EXPECT_FALSE(has_control_characters(r.err)) << r.err;
    EXPECT_FALSE(r.out.empty() && r.err.empty());
  }
}

/* Installs into dir with the program on a pseudo-terminal of columns
** columns (0: the terminal does not say), standard output going to
** out_file when one is named; what the terminal showed goes into shown.
** Returns the exit status, or -1. */
static int install_on_pty(const std::string &dir, int columns,
                          const std::string &out_file, std::string *shown,
                          const char *option = nullptr) {
  int master = -1;
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = (unsigned short)columns;
  pid_t parent = getpid();
  ChildProcess child(forkpty(&master, nullptr, nullptr, columns ? &ws : nullptr));
  if (child.pid < 0)
    return -1;
  if (child.pid == 0) {
    die_with_parent(parent);
    if (!out_file.empty() && !freopen(out_file.c_str(), "w", stdout))
      _exit(126);
    execl(TK_CLI_PATH, TK_CLI_PATH, "--dir", dir.c_str(), option, (char *)nullptr);
    _exit(127);
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0)
    shown->append(buf, n);
  close(master);
  int status = 0;
  if (child.wait(&status) != 0)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliOutput, OnATerminalTheProgressLineMovesInPlace) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  std::string out;
  ASSERT_EQ(0, install_on_pty(dir, 0, "", &out)) << out;
  /* One rewrite per entry plus the full bar, each starting with a carriage
  ** return, and no line feed between them. */
  size_t returns = 0;
  for (char c : out)
    returns += c == '\r';
  std::string total = "/" + std::to_string(PAYLOAD_COUNT) + " ";
  std::string full = "[" + std::string(30, '#') + "] " + std::to_string(PAYLOAD_COUNT) +
                     "/" + std::to_string(PAYLOAD_COUNT);
  EXPECT_NE(std::string::npos, out.find("] 0" + total));
  EXPECT_NE(std::string::npos, out.find(full));
  std::string last = payload_names[PAYLOAD_COUNT - 1];
  last = last.substr(last.rfind('/') + 1).substr(0, 36);
  EXPECT_NE(std::string::npos,
            out.find(std::to_string(PAYLOAD_COUNT - 1) + total + last));
  /* The terminal turns each "\n" into "\r\n"; the bar adds one "\r" per rewrite. */
  size_t newlines = 0;
  for (char c : out)
    newlines += c == '\n';
  EXPECT_EQ((size_t)PAYLOAD_COUNT + 1 + newlines, returns);
  EXPECT_NE(std::string::npos, out.find("Done: "));
}

/* A terminal of 40 columns: every rewrite of the bar fits in 39 of them (no
** wrap into a second line), and standard output, a pipe here, gets none of
** it. */
TEST(CliOutput, TheProgressLineFitsANarrowTerminal) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  std::string out_file = t / "stdout";
  std::string err;
  ASSERT_EQ(0, install_on_pty(dir, 40, out_file, &err)) << err;
  size_t pieces = 0, longest = 0;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find_first_of("\r\n", at);
    if (end == std::string::npos)
      end = err.size();
    longest = std::max(longest, end - at);
    pieces++;
    at = end + 1;
  }
  EXPECT_GT(pieces, (size_t)PAYLOAD_COUNT) << "one rewrite per entry";
  EXPECT_LE(longest, 39u) << err.substr(0, 400);
  EXPECT_NE(std::string::npos, err.find("/" + std::to_string(PAYLOAD_COUNT)));
  std::string out = read_file(out_file);
  EXPECT_EQ(std::string::npos, out.find('\r')) << "the bar is on standard error";
  EXPECT_NE(std::string::npos, out.find("Done: "));
}

/* --quiet leaves standard output empty (errors only); --verbose prints a
** real install's plan, one line per entry, exactly as the dry run prints it
** before doing it. */
TEST(CliOutput, QuietAndVerbose) {
  TempDir t;
  std::string plan_dir = make_fixture(t, "plan/", "0023");
  CliRun plan = run_cli({"--dir", plan_dir, "--dry-run", "--libraries", "all"});
  ASSERT_EQ(0, plan.status) << plan.err;
  std::vector<std::string> planned = lines_of(plan.out);
  ASSERT_EQ((size_t)PAYLOAD_COUNT + 3, planned.size());

  const struct {
    const char *name;
    std::vector<std::string> options;
    int entry_lines; /* lines naming an entry on standard output */
    bool quiet;
  } cases[] = {
      {"quiet install", {"-q"}, 0, true},
      {"quiet dry run", {"--quiet", "--dry-run"}, 0, true},
      {"quiet verify", {"-q", "--verify"}, 0, true},
      {"quiet uninstall", {"-q", "--uninstall"}, 0, true},
      {"plain install", {}, 0, false},
      {"verbose install", {"-v"}, PAYLOAD_COUNT, false},
      {"verbose dry run", {"--verbose", "--dry-run"}, PAYLOAD_COUNT, false},
  };
  std::string dir = make_fixture(t, "arduino/", "0023");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--dir", dir, "--libraries", "all"};
    std::string last = c.options.empty() ? "" : c.options.back();
    if (last == "--verify" || last == "--uninstall") {
      ASSERT_EQ(0, run_cli({"--dir", dir}).status);
      /* A changed file: verify finds it, uninstall keeps and lists it. */
      write_file(dir + "lib/keywords.txt", "changed by the user\n");
      args.resize(2);
    }
    args.insert(args.end(), c.options.begin(), c.options.end());
    CliRun r = run_cli(args);
    EXPECT_EQ(last == "--verify" ? 1 : 0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    if (c.quiet) {
      EXPECT_EQ("", r.out);
      continue;
    }
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ((size_t)c.entry_lines + 3, out.size()) << r.out;
    for (int i = 0; i < c.entry_lines; i++)
      EXPECT_EQ(planned[i + 1], out[i + 1]);
    EXPECT_EQ(0u, out[c.entry_lines + 1].rfind(
                      c.options.size() > 1 ? "Would do: " : "Done: ", 0));
  }
  /* On a terminal a quiet run draws no progress line either. */
  std::string shown;
  std::string pty_dir = make_fixture(t, "pty/", "0022");
  ASSERT_EQ(0, install_on_pty(pty_dir, 80, t / "pty-out", &shown, "--quiet")) << shown;
  EXPECT_EQ("", shown);
  EXPECT_EQ("", read_file(t / "pty-out"));
}

/* --json: one object that python's json module reads, whose entries are the
** text plan's steps, whose summary is the text summary's counts, and whose
** strings give back the folder's own bytes (not UTF-8, a control character
** in its name); also for a real install, and for a dry run that finds
** targets it cannot write. */
TEST(CliOutput, JsonDescribesThePlanAndTheResult) {
  TempDir t;
  std::string dir = make_fixture(t, "caf\xE9 \x01\xFF/arduino/", "0022");
  /* Prints the object's entries in the text plan's words, then the summary
  ** line, the status and error, and checks its keys and the folder's bytes. */
  const std::string reader = t / "read.py";
  write_file(reader, R"PY(import json, sys
o = json.load(open(sys.argv[1], encoding="utf-8"))
assert list(o) == ["format", "program", "program_version", "mode", "folder", "arduino",
                   "libraries", "driver", "record", "entries", "summary", "reasons",
                   "failure", "rollback", "status", "error", "advice"], list(o)
assert o["format"] == 2 and o["libraries"] == ["Time"], o["libraries"]
assert o["reasons"] is None and o["failure"] is None and o["rollback"] is None
assert o["folder"].encode("utf-8", "surrogateescape") == sys.argv[2].encode(
    "utf-8", "surrogateescape"), ascii(o["folder"])
out = []
for e in o["entries"]:
    assert list(e) == ["name", "action", "target", "member", "why", "writable",
                       "failed"], e
    assert e["failed"] is False, e
    a = e["action"]
    if a == "skip":
        step = "skip: " + e["why"]
    elif a == "patch":
        step = "patch %s member %s" % (e["target"], e["member"])
    else:
        step = a + " " + e["target"]
    out.append("%s: %s" % (e["name"], step))
    if e["writable"] is False:
        out.append("cannot write " + e["target"])
s = o["summary"]
def counted(n, one, more):
    return "%d %s" % (n, one if n == 1 else more)
out.append(", ".join([counted(s["written"], "file written", "files written"),
                      counted(s["patched"], "class patched", "classes patched"),
                      counted(s["merged"], "boards file merged", "boards files merged"),
                      counted(s["deleted"], "file deleted", "files deleted"),
                      counted(s["skipped"], "entry skipped", "entries skipped")]) + ".")
out.append("arduino %s mode %s driver %s record %s unwritable %d status %d error %s" % (
    o["arduino"], o["mode"], o["driver"]["mode"], o["record"]["writable"],
    s["unwritable"], o["status"], o["error"]))
sys.stdout.write("\n".join(out) + "\n")
)PY");
  auto read_json = [&](const CliRun &r) {
    write_file(t / "run.json", r.out);
    std::string shown;
    EXPECT_EQ(0, run_command("python3 " + quote(reader) + " " + quote(t / "run.json") +
                                 " " + quote(dir) + " 2>&1",
                             &shown))
        << shown << r.out.substr(0, 2000);
    return lines_of(shown);
  };
  auto text_plan = [&](const CliRun &r) {
    std::vector<std::string> lines = lines_of(r.out);
    std::vector<std::string> steps(lines.begin() + 1, lines.end() - 2);
    steps.push_back(
        lines[lines.size() - 2].substr(lines[lines.size() - 2].find(": ") + 2));
    return steps;
  };

  CliRun text = run_cli({"--dir", dir, "--dry-run", "--libraries", "Time"});
  ASSERT_EQ(0, text.status) << text.err;
  CliRun json = run_cli({"--dir", dir, "--dry-run", "--libraries", "Time", "--json"});
  ASSERT_EQ(0, json.status) << json.err;
  EXPECT_EQ("", json.err);
  std::vector<std::string> expected = text_plan(text);
  expected.push_back("arduino 0022 mode dry-run driver skip record True unwritable 0 "
                     "status 0 error None");
  EXPECT_EQ(expected, read_json(json));

  CliRun done = run_cli({"--dir", dir, "--libraries", "Time", "--json", "--driver=skip"});
  ASSERT_EQ(0, done.status) << done.err;
  expected.back() = "arduino 0022 mode install driver skip record None unwritable 0 "
                    "status 0 error None";
  EXPECT_EQ(expected, read_json(done));

  /* The same dry run by a user who may not write lib/: those targets are
  ** marked, the run fails, and the error says so. */
  make_dirs(t / "out/");
  hand_over(t / "out/");
  hand_over(dir);
  ASSERT_EQ(0, chmod((dir + "lib").c_str(), 0555));
  std::string cmd =
      command_line({"--dir", dir, "--dry-run", "--libraries", "Time", "--json"}) + " >" +
      quote(t / "out/stdout") + " 2>" + quote(t / "out/stderr");
  CliRun locked;
  locked.status = run_unprivileged([&] {
    int rc = system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 99;
  });
  locked.out = read_file(t / "out/stdout");
  EXPECT_EQ(1, locked.status) << read_file(t / "out/stderr");
  std::vector<std::string> marked;
  for (const std::string &line : expected) {
    marked.push_back(line);
    size_t at = line.find(": write lib/");
    if (at == std::string::npos)
      at = line.find(": patch lib/pde.jar");
    if (at != std::string::npos && line.find(" lib/", at) != std::string::npos) {
      std::string target = line.substr(line.find(' ', at + 2) + 1);
      marked.push_back("cannot write " + target.substr(0, target.find(" member ")));
    }
  }
  marked.back() = "arduino 0022 mode dry-run driver skip record True unwritable 2 status "
                  "1 error the installation would fail: 2 targets cannot be written.";
  EXPECT_EQ(marked, read_json(locked));
}

/* The JSON strings: each text as written, and python's json module giving
** back its bytes through the "surrogateescape" convention. */
TEST(CliOutput, JsonStringsKeepEveryByte) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"plain/path.txt", "\"plain/path.txt\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"tab\tline\nend\x01\x1f\x7f", "\"tab\\u0009line\\u000Aend\\u0001\\u001F\\u007F\""},
      {"J\xC3\xBCrgen \xE6\x97\xA5 \xF0\x9F\x98\x80",
       "\"J\xC3\xBCrgen \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
      {"caf\xE9", "\"caf\\uDCE9\""},                            /* Latin-1 */
      {"\xFF\xFE", "\"\\uDCFF\\uDCFE\""},                       /* never UTF-8 */
      {"\xC0\xAF", "\"\\uDCC0\\uDCAF\""},                       /* overlong "/" */
      {"\xED\xA0\x80", "\"\\uDCED\\uDCA0\\uDC80\""},            /* a surrogate */
      {"\xF4\x90\x80\x80", "\"\\uDCF4\\uDC90\\uDC80\\uDC80\""}, /* beyond U+10FFFF */
      {"cut \xE6\x97", "\"cut \\uDCE6\\uDC97\""},               /* cut short */
      {"\xE6\x97x", "\"\\uDCE6\\uDC97x\""},
  };
  TempDir t;
  std::string list = "[";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.json);
    FILE *f = fopen((t / "one").c_str(), "w");
    ASSERT_TRUE(f);
    cli_put_json_string(c.text.c_str(), f);
    fclose(f);
    std::string got = read_file(t / "one");
    EXPECT_EQ(c.json, got);
    list += (list.size() > 1 ? "," : "") + got;
    write_file(t / "bytes" + std::to_string(&c - cases), c.text);
  }
  write_file(t / "all.json", list + "]");
  std::string out;
  EXPECT_EQ(0,
            run_command("python3 -c 'import json, sys\n"
                        "texts = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
                        "for i, s in enumerate(texts):\n"
                        "    want = open(sys.argv[2] + str(i), \"rb\").read()\n"
                        "    assert s.encode(\"utf-8\", \"surrogateescape\") == want, i\n"
                        "print(len(texts))' " +
                            quote(t / "all.json") + " " + quote(t / "bytes") + " 2>&1",
                        &out))
      << out;
  EXPECT_EQ(std::to_string(sizeof cases / sizeof cases[0]) + "\n", out);
}

/* --uninstall and --verify with --json: the lines they print as a list,
** their counts, and a folder that records no installation. */
TEST(CliJson, UninstallAndVerify) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  auto values = [&](const std::vector<std::string> &args, const std::string &code,
                    int status) {
    CliRun r = run_cli(args);
    EXPECT_EQ(status, r.status) << r.err;
    EXPECT_EQ("", json_problem(r));
    return json_eval(r, code);
  };
  const std::string verify = "print(o['installed'], o['count'], o['differences'], "
                             "o['arduino'], o['error'] is None)";
  EXPECT_EQ("False 0 [] 0022 False\n",
            values({"--dir", dir, "--verify", "--json"}, verify, 1));
  write_file(t / "original-keywords.txt", read_file(dir + "lib/keywords.txt"));
  ASSERT_EQ(0, run_cli({"--dir", dir, "--libraries", "Time"}).status);
  EXPECT_EQ("True 0 [] 0022 True\n",
            values({"--dir", dir, "--verify", "--json"}, verify, 0));
  EXPECT_EQ("['Time']\n",
            values({"--dir", dir, "--verify", "--json"}, "print(o['libraries'])", 0))
      << "the libraries the installation chose";
  write_file(dir + "lib/keywords.txt", "mine\n");
  EXPECT_EQ("True 1 ['differs: lib/keywords.txt'] 0022 False\n",
            values({"--dir", dir, "--verify", "--json"}, verify, 1));
  /* A name beside it taken too, and another file changed that was new. */
  write_file(dir + "lib/keywords.txt.before-tavrinkit", "the user's own\n");
  write_file(dir + "libraries/Time/Time.h", "mine\n");
  EXPECT_EQ("2 True ['kept \"libraries/Time/Time.h\": changed after installing', 'kept "
            "\"lib/keywords.txt\": changed after installing; its original is "
            "\"lib/keywords.txt.before-tavrinkit-2\"']\n"
            "[{'file': 'lib/keywords.txt', 'original': "
            "'lib/keywords.txt.before-tavrinkit-2'}]\n",
            values({"--dir", dir, "--uninstall", "--json"},
                   "print(o['kept'], o['error'] is None, [l for l in o['lines'] if "
                   "l.startswith('kept \"')]); print(o['originals'])",
                   0));
  EXPECT_EQ(read_file(t / "original-keywords.txt"),
            read_file(dir + "lib/keywords.txt.before-tavrinkit-2"));
  EXPECT_EQ(
      "0 [] [] True\n",
      values({"--dir", dir, "--uninstall", "--json"},
             "print(o['kept'], o['lines'], o['originals'], 'nothing to uninstall' in "
             "o['error'])",
             1));
}

TEST(CliJson, ListLibraries) {
  CliRun r = run_cli({"--list-libraries", "--json"});
  ASSERT_EQ(0, r.status);
  ASSERT_EQ("", json_problem(r));
  std::string want;
  for (const std::string &name : all_library_names()) {
    std::string desc = payload_text(("libraries/" + name + ".txt").c_str());
    desc = desc.substr(0, desc.find_first_of("\r\n"));
    want += name + " " + (desc.empty() ? "None" : desc) + "\n";
  }
  EXPECT_EQ(want,
            json_eval(r, "for l in o['libraries']: print(l['name'], l['description'])"));
}

namespace {

/* One line per payload entry in a log, between its heading and its end. */
int entry_lines(const std::string &log) {
  int n = 0;
  for (const std::string &line : lines_of(log))
    if (line.find(": ") != std::string::npos && line.rfind("tavrinkit 1.04:", 0) != 0)
      n++;
  return n;
}

} // namespace

/* What the records of an installation give the command line: a log of
** every entry, a verify that finds each kind of difference, a repair with
** the libraries installed before, and an uninstall back to the folder as
** it was, keeping (and naming) what the user changed. */
TEST(CliRecords, LogVerifyRepairUninstall) {
  for (const char *version : {"0022", "0023", "1.0-rc2"}) {
    SCOPED_TRACE(version);
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", version);
    std::string before = user_tree_state(dir);
    /* A dry run's log: its heading, each entry's plan as printed, the
    ** summary and the verdict. */
    CliRun r = run_cli({"--dir", dir, "--libraries", "Time,OneWire", "--dry-run", "--log",
                        t / "dry.log"});
    ASSERT_EQ(0, r.status) << r.err;
    std::vector<std::string> dry = lines_of(read_file(t / "dry.log"));
    std::vector<std::string> printed = lines_of(r.out);
    ASSERT_EQ((size_t)PAYLOAD_COUNT + 3, dry.size());
    EXPECT_EQ(0u, dry[0].rfind("tavrinkit 1.04: dry-run of Arduino " +
                                   std::string(version) + " in \"" + dir + "\" at ",
                               0))
        << dry[0];
    for (int i = 1; i <= PAYLOAD_COUNT + 1; i++)
      EXPECT_EQ(printed[i], dry[i]);
    EXPECT_EQ("the installation would succeed", dry.back());

    r = run_cli({"--dir", dir, "--libraries", "Time,OneWire", "--log", t / "run.log"});
    ASSERT_EQ(0, r.status) << r.err;
    std::string log = read_file(t / "run.log");
    EXPECT_EQ(PAYLOAD_COUNT, entry_lines(log)) << log;
    EXPECT_EQ(log, read_file(dir + ".tavrinkit/last-run.log"));
    EXPECT_EQ("committed", lines_of(log).back());

    r = run_cli({"--dir", dir, "--verify"});
    EXPECT_EQ(0, r.status) << r.out << r.err;

    /* One difference of each kind the verify tells apart. */
    write_file(dir + "lib/keywords.txt", "mine\n");
    unlink((dir + "libraries/Time/Time.h").c_str());
    write_file(dir + "hardware/tavrin/boards.txt", "uno.name=Mine\n");
    r = run_cli({"--dir", dir, "--verify", "--log", t / "verify.log"});
    EXPECT_EQ(1, r.status);
    /* The log: its heading, each difference and the verdict, as printed,
    ** and the exit status. */
    std::vector<std::string> verified = lines_of(read_file(t / "verify.log"));
    ASSERT_EQ(6u, verified.size()) << read_file(t / "verify.log");
    EXPECT_EQ(0u, verified[0].rfind("tavrinkit 1.04: verify of Arduino", 0));
    EXPECT_EQ(lines_of(r.out),
              std::vector<std::string>(verified.begin() + 1, verified.end() - 1));
    EXPECT_EQ("3 files differ from what this installer installs.", verified[4]);
    EXPECT_EQ("exit 1", verified.back());
    EXPECT_NE(std::string::npos, r.out.find("differs: lib/keywords.txt\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("missing: libraries/Time/Time.h\n")) << r.out;
    EXPECT_NE(std::string::npos,
              r.out.find("differs: hardware/tavrin/boards.txt (the board lines)\n"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("3 files differ")) << r.out;

    /* --repair installs again with the libraries chosen last time. */
    r = run_cli({"--dir", dir, "--repair"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(file_exists(dir + "libraries/Time/Time.h"));
    EXPECT_FALSE(file_exists(dir + "libraries/DogLcd/")) << "a library not chosen before";
    r = run_cli({"--dir", dir, "--verify"});
    EXPECT_EQ(0, r.status) << r.out;

    write_file(dir + "src/processing/app/Base.java", "// the user's own edit\n");
    r = run_cli({"--dir", dir, "--uninstall", "--log", t / "uninstall.log"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(
        std::string::npos,
        r.out.find("kept \"src/processing/app/Base.java\": changed after installing"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("The USB Serial driver stays installed"));
    /* The uninstall's log: its heading, then what it printed. */
    std::vector<std::string> uninstalled = lines_of(read_file(t / "uninstall.log"));
    ASSERT_GE(uninstalled.size(), 4u) << read_file(t / "uninstall.log");
    EXPECT_EQ(
        0u, uninstalled[0].rfind("tavrinkit 1.04: uninstall in \"" + dir + "\" at ", 0));
    EXPECT_EQ(lines_of(r.out),
              std::vector<std::string>(uninstalled.begin() + 1, uninstalled.end()));
    EXPECT_EQ(
        "Uninstalled: the folder is as it was before the first installation, except "
        "1 file listed above.",
        uninstalled[uninstalled.size() - 2]);
    unlink((dir + "src/processing/app/Base.java").c_str());
    rmdir((dir + "src/processing/app").c_str());
    rmdir((dir + "src/processing").c_str());
    rmdir((dir + "src").c_str());
    EXPECT_EQ(before, user_tree_state(dir)) << "not the folder before the first install";
    EXPECT_FALSE(file_exists(dir + ".tavrinkit"));

    r = run_cli({"--dir", dir, "--uninstall"});
    EXPECT_EQ(1, r.status) << "nothing is recorded any more";
    EXPECT_NE(std::string::npos, r.err.find("nothing to uninstall")) << r.err;
  }
}

/* An uninstall takes the folder's lock: while another process holds it,
** --uninstall refuses with the lock's words and changes nothing, our own
** records included; once the lock is free it goes ahead. */
TEST(CliRecords, UninstallWaitsForTheFoldersLock) {
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0022");
  std::string before = user_tree_state(dir);
  ASSERT_EQ(0, run_cli({"--dir", dir, "--libraries", "all"}).status);
  std::string installed = user_tree_state(dir);
  std::string records =
      tree_listing(dir + ".tavrinkit/") + read_file(dir + ".tavrinkit/state");
  int ready[2], go[2];
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(go));
  fflush(nullptr);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    /* Another installation, as the lock shows it. */
    int fd = open((dir + ".tavrinkit/lock").c_str(), O_RDWR);
    struct flock l;
    memset(&l, 0, sizeof l);
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    char c = fd >= 0 && fcntl(fd, F_SETLK, &l) == 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) < 0)
      _exit(3);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(1, read(ready[0], &c, 1));
  ASSERT_EQ('y', c) << "the other process did not get the lock";
  CliRun r = run_cli({"--dir", dir, "--uninstall"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(kPrefix +
                "Another installation is running in this folder right now; wait until it "
                "has finished.\n",
            r.err);
  /* With --json, an uninstall and an installation meeting the lock each
  ** print their object; the installation's says it stopped at its start. */
  const std::string lock_text = "Another installation is running in this folder right "
                                "now; wait until it has finished.";
  CliRun j = run_cli({"--dir", dir, "--uninstall", "--json"});
  EXPECT_EQ(1, j.status);
  EXPECT_EQ(r.err, j.err);
  EXPECT_EQ("", json_problem(j));
  EXPECT_EQ(lock_text + "\n", json_eval(j, "print(o['error'])"));
  j = run_cli({"--dir", dir, "--json"});
  EXPECT_EQ(1, j.status);
  EXPECT_EQ("", json_problem(j));
  EXPECT_EQ(
      lock_text + "\nstart None None\n[]\n",
      json_eval(j, "print(o['error'])\nf = o['failure']\n"
                   "print(f['stage'], f['entry'], o['rollback'])\nprint(o['entries'])"));
  EXPECT_EQ(installed, user_tree_state(dir)) << "changed the folder";
  EXPECT_EQ(records,
            tree_listing(dir + ".tavrinkit/") + read_file(dir + ".tavrinkit/state"))
      << "changed our records";
  ASSERT_EQ(1, write(go[1], "x", 1));
  int status = 0;
  waitpid(holder, &status, 0);
  close(ready[0]);
  close(ready[1]);
  close(go[0]);
  close(go[1]);
  r = run_cli({"--dir", dir, "--uninstall"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(before, user_tree_state(dir));
}

/* On Linux a name is bytes: below a folder whose name is not UTF-8 (a
** Latin-1 "é" and a lone 0xFF byte), the core and the program each
** recognise the Arduino folder and install the same tree as into a plain
** one, the program names the folder with its own bytes, and the records
** there serve --verify and the uninstall of both. */
TEST(CliInstall, IntoAFolderWhoseNameIsNotUtf8) {
  const std::string name = "Ard\xe9uino \xff";
  TempDir t;
  std::string plain = make_fixture(t, "plain/", "0022");
  /* A backslash is a letter of a name here (the program's --dir, like the
  ** folder page, reads it as a separator, as Windows does). */
  std::string core = make_fixture(t, "core " + name + " \\ x/arduino/", "0022");
  std::string cli = make_fixture(t, "cli " + name + "/arduino/", "0022");
  std::string before = user_tree_state(cli);
  ASSERT_EQ(0, wizard_install(plain, all_library_names())) << error_text;
  ASSERT_EQ(0, wizard_install(core, all_library_names())) << error_text;
  expect_same_tree(plain, core);

  CliRun r = run_cli({"--dir", cli, "--libraries", "all"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Installing into Arduino 0022 in \"" + cli + "\"", first_line(r.out));
  expect_same_tree(plain, cli);
  r = run_cli({"--dir", cli, "--verify"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  r = run_cli({"--dir", cli, "--uninstall"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(before, user_tree_state(cli));
  EXPECT_FALSE(file_exists(cli + ".tavrinkit"));

  int kept = -1;
  EXPECT_EQ(0, txn_uninstall(core.c_str(), nullptr, &kept)) << error_text;
  EXPECT_EQ(0, kept);
  EXPECT_EQ(before, user_tree_state(core));
}

/* ---- a run with more rights than the folder's owner ---- */

/* Every name below root with an owner other than uid, one per line. */
std::string not_owned_by(const std::string &root, int uid) {
  std::string out;
  std::string cmd = "find " + quote(root) + " ! -uid " + std::to_string(uid);
  run_command(cmd, &out);
  return out;
}

TEST(CliElevated, RootWorksInAUsersFolderAsThatUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  TempDir t;
  std::string dir = make_fixture(t, "arduino/", "0023");
  make_dirs(t / "system/");
  make_dirs(t / "tmp/");
  std::string env =
      "TAVRINKIT_SYSTEM_DIR=" + quote(t / "system/") + " TMPDIR=" + quote(t / "tmp");
  hand_over(dir);
  std::string before = user_tree_state(dir);
  CliRun r = run_cli({"--dir", dir, "--libraries", "all", "--driver", "install"}, env);
  ASSERT_EQ(0, r.status) << r.err;
  /* What the run made in the folder is the user's, as if they had run it;
  ** the driver step's files are root's: that step stayed with root. */
  EXPECT_EQ("", not_owned_by(dir, unprivileged_uid()));
  EXPECT_TRUE(file_exists(dir + "hardware/tavrin/boards.txt"));
  EXPECT_NE("", tree_listing(t / "system/"));
  EXPECT_EQ("", not_owned_by(t / "system/", 0));

  r = run_cli({"--dir", dir, "--verify"});
  EXPECT_EQ(0, r.status) << r.out << r.err;

  /* A driver step that fails on root's side: the owner's side prints the
  ** one object, with root's message and advice in it. */
  make_dirs(t / "system2/");
  CliRun j = run_cli({"--dir", dir, "--driver", "install", "--json"},
                     "TAVRINKIT_SYSTEM_DIR=" + quote(t / "system2/") + " TMPDIR=" +
                         quote(t / "tmp") + " TAVRINKIT_WINDOWS='6.1 wow64'");
  EXPECT_EQ(CLI_EXIT_DRIVER, j.status);
  ASSERT_EQ("", json_problem(j));
  char needs64[1024];
  snprintf(needs64, sizeof needs64, driver_needs64_format, "tavrinkit-install64.exe");
  EXPECT_EQ(kPrefix + needs64 + "\n", j.err);
  EXPECT_EQ(std::string(needs64) + "\n[]\n",
            json_eval(j, "print(o['error'])\nprint(o['entries'])"));

  r = run_cli({"--dir", dir, "--uninstall"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(before, user_tree_state(dir));
  EXPECT_FALSE(file_exists(dir + ".tavrinkit"));
}

TEST(CliElevated, WhatTheOwnerMayNotChangeStaysAsItIs) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root";
  /* A folder of root's inside the user's folder, on the way of the
  ** installed files: the user could not write there, so root's run does
  ** not either. Its files root's too, the kept copies of them are copies
  ** (no second name of another owner's file is allowed), and the undo
  ** must still see that nothing there was changed. */
  for (bool files_too : {false, true}) {
    SCOPED_TRACE(files_too ? "lib/ and its files root's" : "lib/ root's");
    TempDir t;
    std::string dir = make_fixture(t, "arduino/", "0022");
    hand_over(dir);
    std::string cmd = std::string("chown ") + (files_too ? "-R " : "") + "root:root " +
                      quote(dir + "lib");
    ASSERT_EQ(0, run_command(cmd));
    std::string before = user_tree_state(dir);
    for (int attempt = 0; attempt < 2; attempt++) {
      CliRun r = run_cli({"--dir", dir});
      EXPECT_EQ(1, r.status) << r.out;
      EXPECT_NE(std::string::npos, r.err.find(kUndone + 1)) << r.err;
      EXPECT_EQ(before, user_tree_state(dir));
      EXPECT_FALSE(file_exists(dir + ".tavrinkit")) << "left for a next start";
    }
  }
}
