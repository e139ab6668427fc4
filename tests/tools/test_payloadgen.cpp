/*
** The payload generator against real folders: a good payload gives the
** table sources in list order, and every broken naming rule refuses the
** whole payload with exit status 1 and one message that names the entry.
*/
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

// Runs the payload generator through the shell on throwaway folders and checks its exit status,
// its messages and the files it writes. Most tests start from good_files and kGoodList, which
// pass, add what they are about, and hand both to generate; two tests start the generator
// themselves because they need another layout. One test also assembles the generated source, since
// the check on changed files acts at that point. Each test, and each row of the table of broken
// rules, has its own TempDir, so no output carries over.
struct GenRun {
  int status;
  std::string output;
};

/* Lays out a payload folder with files (name, bytes) and a list file
** outside it, runs the generator and returns what it said. */
GenRun generate(const TempDir &tmp,
                const std::vector<std::pair<std::string, std::string>> &files,
                const std::string &list) {
  make_dirs(tmp / "payload");
  make_dirs(tmp / "out");
  for (const auto &f : files)
    write_file(tmp / ("payload/" + f.first), f.second);
  write_file(tmp / "payload.list", list);
  GenRun r;
  // run_command captures standard output only, so 2>&1 is what brings error messages into
  // r.output. The quotes keep paths with spaces in one piece.
  r.status =
      run_command(std::string("'") + PAYLOADGEN_EXE + "' '" + (tmp / "payload") + "' '" +
                      (tmp / "payload.list") + "' '" + (tmp / "out") + "' 2>&1",
                  &r.output);
  return r;
}

/* A small payload that passes every rule. */
std::vector<std::pair<std::string, std::string>> good_files() {
  // Version 0022 has both WINDOWS files because a version folder lacking either is refused. Keep
  // these names in step with kGoodList: a file that is not listed and a listed name without a file
  // are both errors.
  return {{"tool.exe", "MZ tool"},
          {"0022/keywords.txt", "setup KEYWORD1\n"},
          {"0022/WINDOWS/directory_criteria.txt", "dir: hardware\n"},
          {"0022/WINDOWS/locations.txt", "\"libraries\"\n"}};
}
const char kGoodList[] = "tool.exe\n"
                         "0022/keywords.txt\n"
                         "0022/WINDOWS/directory_criteria.txt\n"
                         "0022/WINDOWS/locations.txt\n";

const std::string kLongPrefix = "1" + std::string(63, 'x'); /* 64 characters */
const std::string kMaxPrefix = "1" + std::string(62, 'x');  /* 63 characters */

TEST(Payloadgen, GoodPayloadGivesTableInListOrder) {
  TempDir tmp;
  auto files = good_files();
  // An empty file and a name with a space must both be accepted.
  files.push_back({"libraries/Metro/version 2.3", ""});
  files.push_back({"0022/WINDOWS/processing/app/Base$1.class", "\xca\xfe\xba\xbe"});
  // The comment and the empty line must not count as entries, and the "\r" of the one CRLF line
  // must not end up in the name. Four good entries and two added ones make the 6 expected in
  // PAYLOAD_COUNT.
  std::string list = std::string("# comment lines and empty lines are skipped\n\n") +
                     kGoodList + "libraries/Metro/version 2.3\r\n" +
                     "0022/WINDOWS/processing/app/Base$1.class\n";
  GenRun r = generate(tmp, files, list);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  std::string cpp = read_file(tmp / "out/payload_table.cpp");
  std::string s = read_file(tmp / "out/payload_table.S");
  EXPECT_NE(cpp.find("const int PAYLOAD_COUNT = 6;"), std::string::npos) << cpp;
  size_t a = cpp.find("\"tool.exe\"");
  size_t b = cpp.find("\"0022/WINDOWS/locations.txt\"");
  size_t c = cpp.find("\"libraries/Metro/version 2.3\"");
  size_t d = cpp.find("\"0022/WINDOWS/processing/app/Base$1.class\"");
  // Checking a and d is enough: npos is the largest size_t, so if b or c were missing, b < c or c
  // < d below would fail.
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  // "tool.exe" stands before the "0022" names, so a table sorted by name would fail here.
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_NE(s.find(".incbin"), std::string::npos);
}

/* Assembles the generated blob with the compiler the build uses. */
int assemble(const TempDir &tmp, std::string *out) {
  // Only compiles to an object file, without linking. The result is the compiler's exit status,
  // and its messages are appended to out.
  return run_command(std::string("'") + TK_CXX + "' -c '" +
                         (tmp / "out/payload_table.S") + "' -o '" + (tmp / "out/blob.o") +
                         "' 2>&1",
                     out);
}

TEST(Payloadgen, FileChangedBeforeAssemblingStopsTheBuild) {
  TempDir tmp;
  ASSERT_EQ(generate(tmp, good_files(), kGoodList).status, 0);
  std::string out;
  // Must succeed first, so that the failure below can only come from the changed file.
  ASSERT_EQ(assemble(tmp, &out), 0) << out;
  // The file grows from 15 to 29 bytes, and the generator is not run again, so payload_table.S
  // still describes the old content.
  write_file(tmp / "payload/0022/keywords.txt", "setup KEYWORD1\nloop KEYWORD1\n");
  EXPECT_NE(assemble(tmp, &out), 0);
  EXPECT_NE(out.find("payload file changed during the build, run it again: "
                     "0022/keywords.txt"),
            std::string::npos)
      << out;
}

TEST(Payloadgen, ListFileInsideTheFolderIsNotAnUnlistedFile) {
  TempDir tmp;
  auto files = good_files();
  make_dirs(tmp / "payload");
  // The list does not name itself, and any other file missing from the list would be refused.
  // generate() cannot be used here, as it puts the list beside the payload folder.
  write_file(tmp / "payload/payload.list", kGoodList);
  for (const auto &f : files)
    write_file(tmp / ("payload/" + f.first), f.second);
  make_dirs(tmp / "out");
  std::string out;
  int status =
      run_command(std::string("'") + PAYLOADGEN_EXE + "' '" + (tmp / "payload") + "' '" +
                      (tmp / "payload/payload.list") + "' '" + (tmp / "out") + "' 2>&1",
                  &out);
  EXPECT_EQ(status, 0) << out;
}

TEST(Payloadgen, UnchangedPayloadLeavesOutputsUntouched) {
  TempDir tmp;
  ASSERT_EQ(generate(tmp, good_files(), kGoodList).status, 0);
  struct stat before, after;
  // Only proves that the file was written; before is filled again once the time has been set back.
  ASSERT_EQ(stat((tmp / "out/payload_table.S").c_str(), &before), 0);
  /* Backdate the output so a rewrite would show as a newer mtime. */
  ASSERT_EQ(run_command("touch -d '2000-01-01' '" + (tmp / "out/payload_table.S") + "'"),
            0);
  // The time to compare with. st_mtime counts whole seconds, so without the old date a rewrite
  // within the same second would go unnoticed.
  ASSERT_EQ(stat((tmp / "out/payload_table.S").c_str(), &before), 0);
  ASSERT_EQ(generate(tmp, good_files(), kGoodList).status, 0);
  ASSERT_EQ(stat((tmp / "out/payload_table.S").c_str(), &after), 0);
  EXPECT_EQ(before.st_mtime, after.st_mtime);
}

TEST(Payloadgen, LongestAllowedPrefixPasses) {
  TempDir tmp;
  auto files = good_files();
  // Both WINDOWS files are needed, or the version would be refused for lacking one and the prefix
  // length would not be what is tested.
  files.push_back({kMaxPrefix + "/WINDOWS/directory_criteria.txt", "x"});
  files.push_back({kMaxPrefix + "/WINDOWS/locations.txt", "x"});
  std::string list = std::string(kGoodList) + kMaxPrefix +
                     "/WINDOWS/directory_criteria.txt\n" + kMaxPrefix +
                     "/WINDOWS/locations.txt\n";
  GenRun r = generate(tmp, files, list);
  EXPECT_EQ(r.status, 0) << r.output;
}

// One way to break a good payload. extra_files are laid out beside the good files, and extra_list
// is appended as it stands, so each added line brings its own newline.
struct BadCase {
  const char *what;
  std::vector<std::pair<std::string, std::string>> extra_files;
  std::string extra_list; /* appended to the good list */
  std::string message;    /* the one problem line, without "payloadgen: " */
};

TEST(Payloadgen, RefusesBrokenRulesNamingTheEntry) {
  const std::string crit = "/WINDOWS/directory_criteria.txt";
  const std::string loc = "/WINDOWS/locations.txt";
  // Each row must break exactly one rule, since the whole output is compared. The row without
  // criteria therefore supplies locations, and the other way round, and the folder row also lists
  // the file inside the folder. In the last row the 5000-character name is quoted by its first 60
  // characters and "...".
  const BadCase cases[] = {
      {"duplicate name", {}, "tool.exe\n", "entry \"tool.exe\": listed twice"},
      {"leading slash", {}, "/tool.exe\n", "entry \"/tool.exe\": name begins with \"/\""},
      {"backslash",
       {},
       "libraries\\Metro\\Metro.h\n",
       "entry \"libraries\\Metro\\Metro.h\": name holds a backslash"},
      {"drive letter",
       {},
       "C:/tool.exe\n",
       "entry \"C:/tool.exe\": name begins with a drive letter"},
      {"drive letter without slash",
       {},
       "c:tool.exe\n",
       "entry \"c:tool.exe\": name begins with a drive letter"},
      {"empty component",
       {},
       "libraries//Metro.h\n",
       "entry \"libraries//Metro.h\": empty, \".\" or \"..\" path component"},
      {"trailing slash",
       {},
       "libraries/\n",
       "entry \"libraries/\": empty, \".\" or \"..\" path component"},
      {"dot-dot component",
       {},
       "libraries/../tool.exe\n",
       "entry \"libraries/../tool.exe\": empty, \".\" or \"..\" path component"},
      {"listed file missing",
       {},
       "libraries/Metro/Metro.h\n",
       "entry \"libraries/Metro/Metro.h\": listed but no such file in the payload "
       "folder"},
      {"listed name is a folder",
       {{"libraries/Metro/Metro.h", "x"}},
       "libraries/Metro/Metro.h\nlibraries/Metro\n",
       "entry \"libraries/Metro\": listed but no such file in the payload folder"},
      {"unlisted file",
       {{"libraries/Metro/stray file.txt", "x"}},
       "",
       "file \"libraries/Metro/stray file.txt\" is in the payload folder but not in the "
       "list"},
      {"version without criteria",
       {{"0023/keywords.txt", "x"}, {"0023" + loc, "x"}},
       "0023/keywords.txt\n0023" + loc + "\n",
       "entry \"0023/keywords.txt\": version 0023 has no WINDOWS/directory_criteria.txt"},
      {"version without locations",
       {{"0023" + crit, "x"}},
       "0023" + crit + "\n",
       "entry \"0023" + crit + "\": version 0023 has no WINDOWS/locations.txt"},
      {"prefix over 63 characters",
       {{kLongPrefix + crit, "x"}, {kLongPrefix + loc, "x"}},
       kLongPrefix + crit + "\n" + kLongPrefix + loc + "\n",
       "entry \"" + kLongPrefix + crit + "\": version prefix longer than 63 characters"},
      {"prefix begins another version's prefix",
       {{"002" + crit, "x"}, {"002" + loc, "x"}},
       "002" + crit + "\n002" + loc + "\n",
       "entry \"002" + crit +
           "\": version prefix \"002\" begins version prefix \"0022\""},
      {"name longer than a list line",
       {},
       std::string(5000, 'a') + "\n",
       "entry \"" + std::string(60, 'a') +
           "...\": name longer than the list's 4094-character limit"},
  };
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    auto files = good_files();
    files.insert(files.end(), c.extra_files.begin(), c.extra_files.end());
    GenRun r = generate(tmp, files, kGoodList + c.extra_list);
    EXPECT_EQ(r.status, 1);
    // An exact match, so a second message about the same entry would fail the case too.
    EXPECT_EQ(r.output, "payloadgen: " + c.message +
                            "\npayloadgen: 1 problem(s); payload refused\n");
    // A refused payload must leave no source behind that a build could pick up.
    EXPECT_FALSE(file_exists(tmp / "out/payload_table.S"));
  }
}

TEST(Payloadgen, ReportsEveryProblemBeforeRefusing) {
  TempDir tmp;
  // Three different faults in one list: the messages come in list order, one for each entry, and
  // the closing count is 3. "/x" has no file either, but only its leading slash is reported.
  GenRun r =
      generate(tmp, good_files(), std::string(kGoodList) + "tool.exe\n/x\nmissing\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "payloadgen: entry \"tool.exe\": listed twice\n"
                      "payloadgen: entry \"/x\": name begins with \"/\"\n"
                      "payloadgen: entry \"missing\": listed but no such file in the "
                      "payload folder\n"
                      "payloadgen: 3 problem(s); payload refused\n");
}

TEST(Payloadgen, MissingListFileIsRefused) {
  TempDir tmp;
  // The payload folder is not created either, yet the one message expected is about the list,
  // without the closing count of problems.
  make_dirs(tmp / "out");
  std::string out;
  int status =
      run_command(std::string("'") + PAYLOADGEN_EXE + "' '" + (tmp / "payload") + "' '" +
                      (tmp / "none.list") + "' '" + (tmp / "out") + "' 2>&1",
                  &out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "payloadgen: cannot read list file " + (tmp / "none.list") + "\n");
}

} // namespace
