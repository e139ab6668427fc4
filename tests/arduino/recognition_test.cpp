/*
** Version recognition over stand-in Arduino folders of each version, made
** by the fixture maker from this folder's recognition payload (the rules of
** the three versions with the releases' checksum A and size A). The folders
** are real files on a real disk; archives are checked with unzip and
** cksum, and an unreadable archive is met by an unprivileged child.
*/
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <vector>

#include "arduino/arduino.h"
#include "arduino_fixture.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

const char *const kVersions[] = {"0022", "0023", "1.0-rc2"};

int criteria_entry(const std::string &version) {
  return payload_find((version + "/WINDOWS/directory_criteria.txt").c_str());
}

/* Rule line n (1-based) of a version, as the payload holds it. */
std::string rule_line(const std::string &version, int n) {
  // Steps over n - 1 line ends and takes the text up to the next one, or to the end of the data
  // for a last line without one. n must be a line that exists: past the end, find() gives npos,
  // and npos + 1 wraps round to the start of the text.
  int e = criteria_entry(version);
  std::string text((const char *)payload_data[e], payload_sizes[e]);
  size_t at = 0;
  for (int i = 1; i < n; i++)
    at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

// The two accepted pairs of a member, a for the release's own class. Size and checksum are matched
// separately, so size A with checksum B passes too.
struct Numbers {
  uint32_t sum_a, size_a, sum_b, size_b;
};

/* The numbers of a "zipcksum:" line. */
Numbers numbers_of(const std::string &line) {
  // The fields after the tag are archive, checksum A, size A, checksum B, size B and member. The
  // archive name is read only to step over it, with its width leaving room for the final zero, and
  // the member is not read here. On a line of another kind the numbers stay 0.
  Numbers n{};
  char archive[260];
  sscanf(line.c_str(), "zipcksum:%259s %u %u %u %u", archive, &n.sum_a, &n.size_a,
         &n.sum_b, &n.size_b);
  return n;
}

std::string forged(uint32_t size, uint32_t sum) {
  // Starts from zero bytes and lets the forger alter them until cksum would give sum. size must be
  // at least 4; a failure is reported here, but the bytes are still returned.
  std::string bytes(size, '\0');
  EXPECT_EQ(forge_cksum_bytes((unsigned char *)&bytes[0], size, sum, "test"), 0)
      << fixture_error_text;
  return bytes;
}

// GoogleTest makes a new object for each test, so every test has a temporary folder of its own and
// may damage what is in it.
class Recognition : public ::testing::Test {
protected:
  TempDir tmp;

  // sub must end in "/", since callers append names such as "lib/pde.jar" directly. Tests that
  // loop over versions pass a different sub each time to keep the folders apart.
  std::string make(const char *version, int installed = 0, const char *sub = "arduino/") {
    std::string dir = tmp / sub;
    EXPECT_EQ(make_arduino_fixture(dir.c_str(), version, installed), 0)
        << fixture_error_text;
    return dir;
  }

  /* Replaces lib/pde.jar of dir with these members. */
  void jar(const std::string &dir,
           const std::vector<std::pair<std::string, std::string>> &m) {
    // The members point into the strings of m and copy nothing, so m has to stay unchanged until
    // the archive is written.
    std::vector<fixture_member> members;
    for (const auto &p : m)
      members.push_back({p.first.c_str(), (const unsigned char *)p.second.data(),
                         (uint32_t)p.second.size()});
    ASSERT_EQ(write_fixture_zip((dir + "lib/pde.jar").c_str(), members.data(),
                                (int)members.size()),
              0)
        << fixture_error_text;
  }
};

// line counts the rules from 1 and text is the whole rule as the payload holds it. The null check
// comes first because reason is null when nothing failed.
void expect_failure(int line, const std::string &text, const char *reason) {
  EXPECT_EQ(criteria_failure.line, line);
  EXPECT_EQ(std::string(criteria_failure.text), text);
  ASSERT_NE(criteria_failure.reason, nullptr);
  EXPECT_STREQ(criteria_failure.reason, reason);
}

} // namespace

TEST_F(Recognition, EachVersionIsRecognisedAsItselfOnly) {
  for (const char *v : kVersions) {
    SCOPED_TRACE(v);
    std::string dir = make(v, 0, (std::string(v) + "/").c_str());
    for (const char *w : kVersions) {
      SCOPED_TRACE(std::string("rules of ") + w);
      EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry(w)),
                strcmp(v, w) == 0 ? 1 : 0);
      if (strcmp(v, w) == 0)
        EXPECT_EQ(criteria_failure.line, 0);
      else
        EXPECT_EQ(criteria_failure.line, 14) << "Base.class tells the versions apart";
    }
    EXPECT_EQ(detect_version(dir.c_str()), 1);
    EXPECT_STREQ(version_prefix, v);
    EXPECT_EQ(version_prefix_len, (int)strlen(v));
  }
}

TEST_F(Recognition, A0023FolderFails0022AtBaseClassAndPasses0023) {
  std::string dir = make("0023");
  // detect_version gives the same global result for any order of trials, so the refusal by the
  // 0022 rules is checked by itself first.
  EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), 0);
  expect_failure(14, rule_line("0022", 14), "checksum differs");
  EXPECT_NE(rule_line("0022", 14).find("processing/app/Base.class"), std::string::npos);
  EXPECT_EQ(detect_version(dir.c_str()), 1);
  EXPECT_STREQ(version_prefix, "0023");
}

TEST_F(Recognition, AlreadyInstalledFolderIsRecognised) {
  for (const char *v : kVersions) {
    SCOPED_TRACE(v);
    std::string dir = make(v, 1, (std::string(v) + "-installed/").c_str());
    EXPECT_EQ(detect_version(dir.c_str()), 1);
    EXPECT_STREQ(version_prefix, v);
    /* The archive holds the payload's own class: compare with unzip. */
    std::string out;
    // unzip -p writes the bare bytes of the member, so the output can be compared with the payload
    // entry byte for byte.
    ASSERT_EQ(
        run_command("unzip -p '" + dir + "lib/pde.jar' processing/app/Base.class", &out),
        0);
    int e = payload_find((std::string(v) + "/WINDOWS/processing/app/Base.class").c_str());
    ASSERT_GE(e, 0);
    EXPECT_EQ(out, std::string((const char *)payload_data[e], payload_sizes[e]));
    EXPECT_EQ(run_command("unzip -tq '" + dir + "lib/pde.jar' >/dev/null"), 0);
  }
}

TEST_F(Recognition, FixtureMembersHaveTheReleaseNumbersByCoreutils) {
  for (const char *v : kVersions) {
    SCOPED_TRACE(v);
    std::string dir = make(v, 0, (std::string(v) + "/").c_str());
    EXPECT_EQ(run_command("unzip -tq '" + dir + "lib/pde.jar' >/dev/null"), 0);
    for (int line : {14, 15}) {
      std::string rule = rule_line(v, line);
      Numbers n = numbers_of(rule);
      std::string member = rule.substr(rule.rfind(' ') + 1);
      std::string out;
      ASSERT_EQ(
          run_command("unzip -p '" + dir + "lib/pde.jar' " + member + " | cksum", &out),
          0);
      // cksum reads a pipe here and so prints no file name, just the checksum, a space, the size
      // and a line end.
      EXPECT_EQ(out, std::to_string(n.sum_a) + " " + std::to_string(n.size_a) + "\n");
    }
  }
}

TEST_F(Recognition, MemberSizesAndChecksums) {
  Numbers base = numbers_of(rule_line("0022", 14));
  Numbers editor = numbers_of(rule_line("0022", 15));
  std::string good_editor = forged(editor.size_a, editor.sum_a);
  const struct {
    const char *what;
    std::string base; /* empty: no Base.class member */
    bool with_base;
    std::string editor;
    int expected;
    int line;
    const char *reason;
  } cases[] = {
      {"size A, checksum A", forged(base.size_a, base.sum_a), true, good_editor, 1, 0,
       nullptr},
      {"size B, checksum B", forged(base.size_b, base.sum_b), true, good_editor, 1, 0,
       nullptr},
      {"size A, checksum B", forged(base.size_a, base.sum_b), true, good_editor, 1, 0,
       nullptr},
      {"size B, checksum A", forged(base.size_b, base.sum_a), true, good_editor, 1, 0,
       nullptr},
      {"size right, checksum wrong", forged(base.size_a, base.sum_a + 1), true,
       good_editor, 0, 14, "checksum differs"},
      {"size neither A nor B", forged(base.size_a + 1, base.sum_a), true, good_editor, 0,
       14, "size differs"},
      {"no Base.class", "", false, good_editor, 0, 14, "member missing"},
      {"Editor.class wrong", forged(base.size_a, base.sum_a), true,
       forged(editor.size_a, editor.sum_b + 7), 0, 15, "checksum differs"},
  };
  std::string dir = make("0022");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> m = {
        {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
        {"processing/app/Editor.class", c.editor}};
    if (c.with_base)
      m.push_back({"processing/app/Base.class", c.base});
    jar(dir, m);
    EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), c.expected);
    if (c.expected == 0)
      expect_failure(c.line, rule_line("0022", c.line), c.reason);
    else
      EXPECT_EQ(criteria_failure.line, 0);
  }
}

namespace {

// Replaces the first match only. Both callers swap four bytes for four, so the offsets stored in
// the archive stay right and the changed signature is the only damage. The assertion is needed
// because replace() throws when given npos.
void damage(const std::string &path, const char *what, const std::string &find,
            const std::string &with) {
  std::string bytes = read_file(path);
  size_t at = bytes.find(find);
  ASSERT_NE(at, std::string::npos) << what;
  bytes.replace(at, find.size(), with);
  write_file(path, bytes);
}

} // namespace

TEST_F(Recognition, BrokenArchivesFailWithoutCrashing) {
  std::string dir = make("0022");
  std::string good = read_file(dir + "lib/pde.jar");
  std::string jar_path = dir + "lib/pde.jar";
  const struct {
    const char *what;
    void (*spoil)(const std::string &jar, const std::string &good);
  } cases[] = {
      {"no pde.jar",
       [](const std::string &j, const std::string &) { os_unlink(j.c_str()); }},
      {"pde.jar is a folder",
       [](const std::string &j, const std::string &) {
         os_unlink(j.c_str());
         os_mkdir(j.c_str(), 0755);
       }},
      {"empty pde.jar",
       [](const std::string &j, const std::string &) { write_file(j, ""); }},
      {"truncated to half",
       [](const std::string &j, const std::string &g) {
         write_file(j, g.substr(0, g.size() / 2));
       }},
      {"last 10 bytes cut",
       [](const std::string &j, const std::string &g) {
         write_file(j, g.substr(0, g.size() - 10));
       }},
      {"end record signature damaged",
       [](const std::string &j, const std::string &) {
         damage(j, "end record", std::string("PK\5\6", 4), "PK\5\7");
       }},
      {"central directory entry damaged",
       [](const std::string &j, const std::string &) {
         damage(j, "central entry", std::string("PK\1\2", 4), "PK\1\3");
       }},
      {"not a zip at all",
       [](const std::string &j, const std::string &) {
         write_file(j, "plain text, no archive\n");
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove_tree(jar_path);
    write_file(jar_path, good);
    c.spoil(jar_path, good);
    EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), 0);
    expect_failure(14, rule_line("0022", 14), "archive unreadable");
    EXPECT_EQ(detect_version(dir.c_str()), 0);
  }
}

TEST_F(Recognition, DamagedMemberDataFails) {
  /* Stored, not compressed, so that one changed byte reaches the checksum
  ** as it is; compressed, the same damage breaks the inflation. */
  Numbers base = numbers_of(rule_line("0022", 14));
  std::string dir = make("0022");
  std::string path = dir + "lib/pde.jar";
  for (int stored : {1, 0}) {
    SCOPED_TRACE(stored ? "stored" : "compressed");
    // Made afresh in each round, since the archive of the round before is damaged.
    ASSERT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0);
    if (stored) {
      zip_t *za = zip_open(path.c_str(), 0, nullptr);
      ASSERT_NE(za, nullptr);
      zip_int64_t i = zip_name_locate(za, "processing/app/Base.class", 0);
      ASSERT_GE(i, 0);
      // libzip only notes the change here and writes the archive in zip_close(), so the file may
      // be read and altered only after that.
      ASSERT_EQ(zip_set_file_compression(za, (zip_uint64_t)i, ZIP_CM_STORE, 0), 0);
      ASSERT_EQ(zip_close(za), 0);
    }
    std::string bytes = read_file(path);
    /* The member's data starts after its local header and name. */
    size_t at = bytes.find("processing/app/Base.class");
    ASSERT_NE(at, std::string::npos);
    // The first match is the name in the local header, as the central directory comes after the
    // data. The name has 25 characters, so the changed bytes lie 225 and 226 after its start, well
    // past the header.
    size_t data = at + strlen("processing/app/Base.class") + 200;
    // XOR with a value other than 0 always changes the byte, whatever it was.
    bytes[data] = (char)(bytes[data] ^ 0x5A);
    bytes[data + 1] = (char)(bytes[data + 1] ^ 0x5A);
    write_file(path, bytes);
    EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), 0);
    EXPECT_EQ(criteria_failure.line, 14);
    ASSERT_NE(criteria_failure.reason, nullptr);
    if (stored)
      EXPECT_STREQ(criteria_failure.reason, "checksum differs");
    else
      EXPECT_STREQ(criteria_failure.reason, "archive unreadable");
  }
  (void)base;
}

/* The fixture's archive rewritten by real archive tools: each result is
** sound to unzip, but libzip's consistency check refuses some layouts, and
** a signed archive must not be taken (patched classes would break it). */
TEST_F(Recognition, ArchivesWrittenByArchiveTools) {
  // The name in the text comes from the alias given to jarsigner: tk becomes META-INF/TK.SF.
  const char *const kSigned =
      "archive signed (META-INF/TK.SF): patched classes would fail its signature check";
  const char *const kInconsistent =
      "archive inconsistent (libzip: Zip archive inconsistent)";
  const struct {
    const char *what;
    // Writing to a pipe, zip cannot go back to fill in the local headers, so sizes and checksums
    // follow the data instead; -fz forces ZIP64 records. These are the two layouts that the
    // consistency check refuses.
    const char *command; /* run in the unpacked members; writes ../pde.jar */
    const char *reason;  /* null: recognised */
  } cases[] = {
      {"jar of the JDK", "jar cfM ../pde.jar .", nullptr},
      {"Info-ZIP, written to a pipe", "zip -qr - . | cat > ../pde.jar", kInconsistent},
      {"Info-ZIP, ZIP64", "zip -qr -fz ../pde.jar .", kInconsistent},
      {"signed by jarsigner",
       "jar cfM ../pde.jar . && keytool -genkeypair -keystore ../ks -storepass secret "
       "-keypass secret -alias tk -dname CN=tk -keyalg EC -validity 2 >/dev/null 2>&1 && "
       "jarsigner -keystore ../ks -storepass secret ../pde.jar tk >/dev/null 2>&1",
       kSigned},
  };
  std::string dir = make("0022");
  std::string good = read_file(dir + "lib/pde.jar");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib = dir + "lib/";
    remove_tree(lib + "members");
    remove_tree(lib + "ks");
    write_file(lib + "pde.jar", good);
    std::string out;
    // The old archive is removed before the command runs because zip would otherwise add to it
    // instead of writing a new one. The brackets send the output of the whole command to out,
    // which is shown if a step fails.
    ASSERT_EQ(run_command("cd '" + lib +
                              "' && mkdir members && cd members && unzip -q "
                              "../pde.jar && rm ../pde.jar && (" +
                              c.command + ") 2>&1",
                          &out),
              0)
        << out;
    // Shows that the archive itself is sound, so a refusal below comes from the stricter check or
    // from the signature and not from a tool that failed.
    ASSERT_EQ(run_command("unzip -tq '" + lib + "pde.jar' 2>&1", &out), 0) << out;
    remove_tree(lib + "members");
    EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), c.reason ? 0 : 1);
    if (c.reason)
      expect_failure(14, rule_line("0022", 14), c.reason);
    EXPECT_EQ(detect_version(dir.c_str()), c.reason ? 0 : 1);
  }
}

/* Which member names make an archive signed: those java reads as a
** signature file or block. */
TEST_F(Recognition, SignatureMemberNames) {
  Numbers base = numbers_of(rule_line("0022", 14));
  Numbers editor = numbers_of(rule_line("0022", 15));
  // A name counts when it lies directly in META-INF, in any mix of cases, and ends in .SF, .RSA,
  // .DSA or .EC. ".SF" with nothing before the dot still counts; a further folder, another folder
  // in front or a longer ending does not.
  const struct {
    const char *name;
    bool is_signature;
  } cases[] = {
      {"META-INF/TK.SF", true},
      {"META-INF/tk.rsa", true},
      {"meta-inf/KEY.DSA", true},
      {"META-INF/K.Ec", true},
      {"META-INF/.SF", true},
      {"META-INF/sub/TK.SF", false},
      {"TK.SF", false},
      {"processing/META-INF/TK.SF", false},
      {"META-INF/TK.SFX", false},
      {"META-INF/TK.SF.txt", false},
      {"META-INF/MANIFEST.MF", false},
      {"META-INF/", false},
  };
  std::string dir = make("0022");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Both classes have the right numbers, so the extra member alone decides the result.
    jar(dir, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n"},
              {c.name, "x"},
              {"processing/app/Base.class", forged(base.size_a, base.sum_a)},
              {"processing/app/Editor.class", forged(editor.size_a, editor.sum_a)}});
    EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")),
              c.is_signature ? 0 : 1);
    // The reason repeats the name as it is spelled in the archive, so "META-INF/tk.rsa" stays in
    // lower case.
    if (c.is_signature)
      expect_failure(14, rule_line("0022", 14),
                     ("archive signed (" + std::string(c.name) +
                      "): patched classes would fail its signature check")
                         .c_str());
  }
}

TEST_F(Recognition, UnreadableArchiveFailsForAnOrdinaryUser) {
  std::string dir = make("0022");
  hand_over(tmp.path());
  ASSERT_EQ(chmod((dir + "lib/pde.jar").c_str(), 0), 0);
  std::string out;
  int status = run_unprivileged(
      [&]() {
        if (detect_version(dir.c_str()) != 0)
          return 1;
        os_printf("%d %s", criteria_failure.line,
                  criteria_failure.reason ? criteria_failure.reason : "(none)");
        int r = check_criteria(dir.c_str(), criteria_entry("0022"));
        os_printf("|%d %d %s", r, criteria_failure.line,
                  criteria_failure.reason ? criteria_failure.reason : "(none)");
        return 0;
      },
      &out);
  EXPECT_EQ(status, 0) << out;
  /* The last version tried was 1.0-rc2, whose Base.class line also fails. */
  EXPECT_EQ(out, "14 archive unreadable|0 14 archive unreadable");
  /* Root reads it: the same folder passes, so the mode is what failed. */
  EXPECT_EQ(detect_version(dir.c_str()), 1);
}

/* The archive recognition reads is the one the install patches, read as the
** patcher reads it: through a link that stays inside the folder, never
** through one that leads out, though the archive there is a good one. */
TEST_F(Recognition, TheArchiveIsReadOnlyInsideTheFolder) {
  const struct {
    const char *what;
    const char *target; /* of lib/pde.jar: below tmp, or relative to lib/ */
    int found;
    const char *words; /* criteria_failure_words after a miss */
  } cases[] = {
      {"linked inside", "pde-real.jar", 1, ""},
      {"linked outside", "ABS:outside/pde.jar", 0,
       "lib/pde.jar: it leads outside the Arduino folder"},
      {"linked outside, relative", "../../outside/pde.jar", 0,
       "lib/pde.jar: it leads outside the Arduino folder"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    std::string dir = t / "arduino/";
    ASSERT_EQ(make_arduino_fixture(dir.c_str(), "0022", 0), 0) << fixture_error_text;
    make_dirs(t / "outside");
    ASSERT_EQ(
        os_rename((dir + "lib/pde.jar").c_str(), (dir + "lib/pde-real.jar").c_str()), 0);
    ASSERT_EQ(
        run_command("cp '" + dir + "lib/pde-real.jar' '" + t.path() + "outside/pde.jar'"),
        0);
    std::string target = c.target;
    if (target.compare(0, 4, "ABS:") == 0)
      target = t / target.substr(4);
    ASSERT_EQ(make_symlink(target.c_str(), (dir + "lib/pde.jar").c_str()), 0);
    EXPECT_EQ(detect_version(dir.c_str()), c.found);
    if (!c.found) {
      EXPECT_EQ(check_criteria(dir.c_str(), criteria_entry("0022")), 0);
    }
    EXPECT_STREQ(criteria_failure_words(), c.words);
  }
}

TEST_F(Recognition, NonArduinoFolderFailsAtTheFirstLineAndClearsThePrefix) {
  std::string arduino = make("0022");
  // A version is recognised first so that there is a prefix to clear; without it the empty prefix
  // below would prove nothing.
  ASSERT_EQ(detect_version(arduino.c_str()), 1);
  ASSERT_STREQ(version_prefix, "0022");
  std::string plain = tmp / "plain/";
  make_dirs(plain);
  write_file(plain + "readme.txt", "not an Arduino folder\n");
  for (const char *v : kVersions) {
    SCOPED_TRACE(v);
    EXPECT_EQ(check_criteria(plain.c_str(), criteria_entry(v)), 0);
    expect_failure(1, "file:arduino.exe", "file missing");
  }
  EXPECT_EQ(detect_version(plain.c_str()), 0);
  EXPECT_STREQ(version_prefix, "");
  EXPECT_EQ(version_prefix_len, 0);
  EXPECT_EQ(detect_version((tmp / "no-such-folder/").c_str()), 0);
}

TEST_F(Recognition, HasVersionPrefix) {
  // The prefix and its length are two globals that must agree, so both are reset by hand.
  version_prefix[0] = 0;
  version_prefix_len = 0;
  EXPECT_TRUE(has_version_prefix("0023/boards.txt"))
      << "an empty prefix takes every name";
  EXPECT_TRUE(has_version_prefix(""));
  std::string dir = make("0022");
  ASSERT_EQ(detect_version(dir.c_str()), 1);
  const struct {
    const char *name;
    bool expected;
  } cases[] = {
      {"0022/WINDOWS/locations.txt", true},
      {"0023/boards.txt", false},
      {"0022", true},
      {"0022x/boards.txt", true}, /* no separator test */
      {"002", false},
      {"tavrin.exe", false},
      {"", false},
  };
  // The name must start with the whole prefix. "002" is shorter than "0022" and fails, while
  // "0022x/boards.txt" passes because what follows the prefix is not looked at.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_version_prefix(c.name), c.expected);
  }
}

TEST(SupportedVersions, ListsTheCriteriaEntriesInPayloadOrder) {
  EXPECT_STREQ(supported_versions_text(), "0022, 0023, 1.0-rc2");
}

TEST_F(Recognition, FixtureMakerFailures) {
  EXPECT_EQ(make_arduino_fixture((tmp / "x/").c_str(), "0099", 0), -1);
  EXPECT_STREQ(fixture_error_text,
               "the payload has no recognition rules for version \"0099\"");
  write_file(tmp / "file", "a file where a folder should be\n");
  // The error names the part of the path that is in the way, the file, and not the folder that was
  // asked for.
  EXPECT_EQ(make_arduino_fixture((tmp / "file/sub/").c_str(), "0022", 0), -1);
  EXPECT_EQ(std::string(fixture_error_text), tmp.path() + "file is not a folder");
}

TEST(Forge, ReachesAnyChecksumForAnySize) {
  TempDir tmp;
  // Four bytes are the least that can reach any 32-bit checksum. cksum also adds the length to the
  // sum, one byte at a time, so the sizes cover different lengths of it: 255 takes one byte, 256
  // two and 70000 three.
  const struct {
    uint32_t size, sum;
  } cases[] = {{4, 0},
               {4, 0xFFFFFFFFu},
               {5, 12345},
               {255, 1},
               {256, 0x80000000u},
               {37991, 2140901068u},
               {70000, 4051706699u}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, checksum " + std::to_string(c.sum));
    std::string bytes = forged(c.size, c.sum);
    write_file(tmp / "forged.bin", bytes);
    std::string out;
    // Checked with the system's cksum, so that an error in the forger's own arithmetic cannot
    // confirm itself.
    ASSERT_EQ(run_command("cksum < '" + tmp.path() + "forged.bin'", &out), 0);
    EXPECT_EQ(out, std::to_string(c.sum) + " " + std::to_string(c.size) + "\n");
  }
  unsigned char small[3];
  EXPECT_EQ(forge_cksum_bytes(small, 3, 1, "x"), -1);
  EXPECT_STREQ(fixture_error_text, "cannot forge 3 bytes: at least 4 are needed");
}
