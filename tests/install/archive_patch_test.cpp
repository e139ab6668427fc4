/*
** Patching the editor's archive through libzip: replace, add, a name that
** differs only in case is added, a missing archive creates nothing, a
** refused commit keeps the last good archive; unzip -t checks each result.
** Held in memory for a whole run, the archive reaches the disk once, at the
** commit, and a failure before it leaves the archive on disk as it was.
** The sample payload's classes are then run with java from a patched jar.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zip.h>

#include <functional>
#include <string>

#include "arduino/arduino.h"
#include "failing_file_ops.h"
#include "install/file_ops.h"
#include "install/install.h"
#include "payload/payload.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "written_sums.h"

namespace {

/* Writes a jar with the given members (name, bytes). */
void make_jar(const std::string &path,
              std::initializer_list<std::pair<const char *, std::string>> members) {
  make_dirs(path.substr(0, path.rfind('/')));
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(nullptr, za);
  for (const auto &m : members) {
    char *copy = static_cast<char *>(malloc(m.second.size() + 1));
    memcpy(copy, m.second.data(), m.second.size());
    zip_source_t *s = zip_source_buffer(za, copy, m.second.size(), 1);
    ASSERT_GE(zip_file_add(za, m.first, s, 0), 0);
  }
  ASSERT_EQ(0, zip_close(za));
}

/* "name=bytes" lines for every member, in archive order. */
std::string jar_listing(const std::string &path) {
  int err = 0;
  zip_t *za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za)
    return "(unreadable)";
  std::string out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); i++) {
    zip_stat_t st;
    zip_stat_index(za, (zip_uint64_t)i, 0, &st);
    std::string bytes(st.size, '\0');
    zip_file_t *f = zip_fopen_index(za, (zip_uint64_t)i, 0);
    zip_fread(f, &bytes[0], st.size);
    zip_fclose(f);
    out += std::string(st.name) + "=" + bytes + "\n";
  }
  zip_discard(za);
  return out;
}

std::string entry_bytes(int i) {
  return std::string(reinterpret_cast<const char *>(payload_data[i]), payload_sizes[i]);
}

class Archive : public ::testing::Test {
protected:
  void SetUp() override {
    snprintf(version_prefix, sizeof version_prefix, "0022");
    version_prefix_len = 4;
    base_class = payload_find("0022/WINDOWS/processing/app/Base.class");
    inner_class = payload_find("0022/WINDOWS/processing/app/Base$10.class");
    ASSERT_GE(base_class, 0);
    ASSERT_GE(inner_class, 0);
    jar = tmp / "lib/pde.jar";
    make_jar(jar, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                   {"processing/app/Base.class", "OLD"}});
  }
  void TearDown() override {
    discard_archive();
    archive_commit = ARCHIVE_COMMIT_EACH;
    install_file_ops_reset();
  }
  /* unzip -t, and zip -T where the archive tools are at hand: both warn
  ** about local and central headers that disagree. */
  void expect_unzip_ok() {
    std::string out;
    EXPECT_EQ(0, run_command("unzip -tq '" + jar + "' 2>&1", &out)) << out;
    if (run_command("command -v zip >/dev/null 2>&1") == 0) {
      EXPECT_EQ(0, run_command("zip -T '" + jar + "' 2>&1", &out)) << out;
    }
  }
  TempDir tmp;
  std::string jar;
  int base_class = -1, inner_class = -1;
};

TEST_F(Archive, ReplaceAddAndCaseDiffers) {
  const std::string b = entry_bytes(base_class), in = entry_bytes(inner_class);
  ASSERT_EQ(0,
            patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
  EXPECT_EQ("META-INF/MANIFEST.MF=Manifest-Version: 1.0\n\nprocessing/app/Base.class=" +
                b + "\n",
            jar_listing(jar));
  expect_unzip_ok();
  ASSERT_EQ(
      0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"));
  ASSERT_EQ(0,
            patch_archive(tmp.path().c_str(), inner_class, "processing/app/base.class"));
  EXPECT_EQ("META-INF/MANIFEST.MF=Manifest-Version: 1.0\n\nprocessing/app/Base.class=" +
                b + "\nprocessing/app/Base$10.class=" + in +
                "\nprocessing/app/base.class=" + in + "\n",
            jar_listing(jar));
  expect_unzip_ok();
}

/* Archives written by real archive tools, each patched twice (a replace,
** then an add): the members keep their order and bytes, the replaced one
** exists once with the payload's bytes, and unzip and zip find local and
** central headers in agreement. The JDK's jar tool marks every name as
** UTF-8 (general-purpose bit 11); a commit that keeps the archive's front
** as it was must still leave that flag the same in both headers. */
TEST_F(Archive, ArchivesWrittenByArchiveTools) {
  const struct {
    const char *what;
    const char *command; /* run in the members' folder; writes ../lib/pde.jar */
  } cases[] = {
      {"jar, the member behind a large one",
       "jar cfM ../lib/pde.jar big.bin META-INF processing"},
      {"jar, the member to replace first",
       "jar cfM ../lib/pde.jar processing/app/Base.class big.bin META-INF"},
      {"zip, the member to replace first",
       "zip -q ../lib/pde.jar processing/app/Base.class big.bin META-INF/MANIFEST.MF"},
      {"zipfile, UTF-8 names before it",
       "python3 -c 'import zipfile\n"
       "z = zipfile.ZipFile(\"../lib/pde.jar\", \"w\", zipfile.ZIP_DEFLATED)\n"
       "z.write(\"big.bin\", \"donn\\u00e9es/\\u00e9t\\u00e9.bin\")\n"
       "z.write(\"META-INF/MANIFEST.MF\")\n"
       "z.write(\"processing/app/Base.class\")\n"
       "z.close()'"},
  };
  /* A member that does not compress, so it really is the larger part. */
  std::string big(256 * 1024, '\0');
  uint32_t x = 12345;
  for (char &c : big) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 24);
  }
  std::string members = tmp / "members/";
  write_file(members + "big.bin", big);
  write_file(members + "META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n");
  write_file(members + "processing/app/Base.class", "OLD");
  const std::string b = entry_bytes(base_class), in = entry_bytes(inner_class);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    remove(jar.c_str());
    std::string out;
    ASSERT_EQ(0, run_command("cd '" + members + "' && " + c.command + " 2>&1", &out))
        << out;
    expect_unzip_ok();
    std::string before = jar_listing(jar);
    size_t at = before.find("processing/app/Base.class=OLD\n");
    ASSERT_NE(std::string::npos, at) << before;
    std::string want = before;
    want.replace(at, strlen("processing/app/Base.class=OLD\n"),
                 "processing/app/Base.class=" + b + "\n");
    ASSERT_EQ(0,
              patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"))
        << error_text;
    EXPECT_EQ(want, jar_listing(jar));
    expect_unzip_ok();
    ASSERT_EQ(
        0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"))
        << error_text;
    EXPECT_EQ(want + "processing/app/Base$10.class=" + in + "\n", jar_listing(jar));
    expect_unzip_ok();
  }
}

TEST_F(Archive, LeftoverOfAKilledCommitIsRemoved) {
  write_file(tmp / "lib/.pde.jar.tk.tmp", "half an archive");
  ASSERT_EQ(0,
            patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
  std::string listing = tree_listing(tmp.path());
  EXPECT_EQ(std::string::npos, listing.find(".tmp")) << listing;
  expect_unzip_ok();
}

TEST_F(Archive, MissingArchiveCreatesNothing) {
  remove(jar.c_str());
  std::string before = tree_listing(tmp.path());
  EXPECT_EQ(-1,
            patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
  EXPECT_STREQ("Unable to open file \"lib/pde.jar\".", error_text);
  EXPECT_EQ(before, tree_listing(tmp.path()));
}

TEST_F(Archive, NotAZipArchive) {
  write_file(jar, "this is no archive");
  EXPECT_EQ(-1,
            patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
  EXPECT_STREQ("Unable to open file \"lib/pde.jar\".", error_text);
  EXPECT_EQ("this is no archive", read_file(jar));
}

TEST_F(Archive, RefusedCommitKeepsLastGoodArchive) {
  ASSERT_EQ(
      0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"));
  std::string good = read_file(jar);
  hand_over(tmp.path());
  chmod((tmp / "lib").c_str(), 0555); /* libzip cannot put its temporary file there */
  std::string base = tmp.path(), out;
  int b = base_class, in = inner_class;
  int r = run_unprivileged(
      [&] {
        int r1 = patch_archive(base.c_str(), b, "processing/app/Base.class");
        os_printf("%s|", error_text);
        int r2 = patch_archive(base.c_str(), in, "processing/app/New.class");
        os_printf("%s", error_text);
        return r1 == -1 && r2 == -1 ? 0 : 1;
      },
      &out);
  EXPECT_EQ(0, r);
  EXPECT_EQ(
      "Unable to write changes to \"lib/pde.jar\", replacing object "
      "\"processing/app/Base.class\".|Unable to write changes to \"lib/pde.jar\", adding "
      "object \"processing/app/New.class\".",
      out);
  EXPECT_EQ(good, read_file(jar));
  EXPECT_EQ("lib/\nlib/pde.jar " + std::to_string(good.size()) + "\n",
            tree_listing(tmp.path()));
}

/* Held for the run: the classes change the archive in memory only; the
** commit writes it once, with the same members as commits per class. */
TEST_F(Archive, HeldArchiveIsWrittenOnceAtTheCommit) {
  std::string before = read_file(jar);
  struct stat st0, st1;
  ASSERT_EQ(0, os_stat(jar.c_str(), &st0));
  archive_commit = ARCHIVE_COMMIT_AT_END;
  ASSERT_EQ(0, patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"))
      << error_text;
  ASSERT_EQ(
      0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"))
      << error_text;
  /* An inner class patched twice in one run is replaced in memory. */
  ASSERT_EQ(
      0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"))
      << error_text;
  EXPECT_EQ(before, read_file(jar));
  ASSERT_EQ(0, os_stat(jar.c_str(), &st1));
  EXPECT_EQ(st0.st_ino, st1.st_ino) << "nothing was put in place before the commit";
  ASSERT_EQ(0, commit_archive()) << error_text;
  expect_unzip_ok();
  std::string held = jar_listing(jar);
  EXPECT_EQ(0, commit_archive()) << "nothing left to commit";
  EXPECT_EQ(held, jar_listing(jar));

  write_file(jar, before);
  archive_commit = ARCHIVE_COMMIT_EACH;
  ASSERT_EQ(0,
            patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
  ASSERT_EQ(
      0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"));
  EXPECT_EQ(jar_listing(jar), held);
  EXPECT_EQ("META-INF/MANIFEST.MF=Manifest-Version: 1.0\n\n"
            "processing/app/Base.class=" +
                entry_bytes(base_class) +
                "\nprocessing/app/Base$10.class=" + entry_bytes(inner_class) + "\n",
            held);
}

/* The commit streams the new archive into its file through a window of
** the last bytes, going back into it to finish each patched member's local
** header: members of incompressible bytes larger than that window before,
** between and after the patched ones make it flush in every position. The
** archive must come out whole, and the sum the commit records for it must
** be that of the file, held for the run or committed per class. */
TEST_F(Archive, CommitThroughTheWindowRecordsTheArchivesSum) {
  auto noise = [](size_t n, uint32_t seed) {
    std::string b(n, '\0');
    for (char &c : b) {
      seed = seed * 1103515245u + 12345u;
      c = (char)(seed >> 24);
    }
    return b;
  };
  const std::string b = entry_bytes(base_class), in = entry_bytes(inner_class);
  for (archive_commit_policy policy : {ARCHIVE_COMMIT_AT_END, ARCHIVE_COMMIT_EACH}) {
    SCOPED_TRACE(policy == ARCHIVE_COMMIT_AT_END ? "held" : "a commit per class");
    std::string big1 = noise(3u << 20, 1), big2 = noise(700u << 10, 2),
                big3 = noise(1500u << 10, 3);
    make_jar(jar, {{"big1.bin", big1},
                   {"processing/app/Base.class", "OLD"},
                   {"big2.bin", big2},
                   {"big3.bin", big3}});
    EXPECT_EQ("none", recorded_sum(tmp.path(), "lib/pde.jar")) << "nothing written yet";
    archive_commit = policy;
    ASSERT_EQ(0,
              patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"))
        << error_text;
    ASSERT_EQ(
        0, patch_archive(tmp.path().c_str(), inner_class, "processing/app/Base$10.class"))
        << error_text;
    ASSERT_EQ(0, commit_archive()) << error_text;
    archive_commit = ARCHIVE_COMMIT_EACH;
    expect_unzip_ok();
    EXPECT_EQ("big1.bin=" + big1 + "\nprocessing/app/Base.class=" + b +
                  "\nbig2.bin=" + big2 + "\nbig3.bin=" + big3 +
                  "\nprocessing/app/Base$10.class=" + in + "\n",
              jar_listing(jar));
    EXPECT_EQ(peer_sum(jar), recorded_sum(tmp.path(), "lib/pde.jar"));
  }
}

/* Every way a held run can end early leaves the archive on disk as it was,
** and no temporary file beside it. */
TEST_F(Archive, HeldArchiveFailureLeavesTheDiskUntouched) {
  struct Case {
    const char *what;
    /* After two good patches: ends the run, returns what it returned. */
    std::function<int(const char *base)> end;
    int result;
    std::string message; /* empty: error_text is not looked at */
  } cases[] = {
      {"the commit's rename fails",
       [](const char *) {
         install_file_ops.rename = failing_rename;
         return commit_archive();
       },
       -1,
       "Unable to write changes to \"lib/pde.jar\", replacing object "
       "\"processing/app/Base.class\"."},
      {"the commit's write falls short",
       [](const char *) {
         install_file_ops.write = short_write;
         return commit_archive();
       },
       -1,
       "Unable to write changes to \"lib/pde.jar\", replacing object "
       "\"processing/app/Base.class\"."},
      {"a later entry fails and the run discards",
       [](const char *) {
         discard_archive();
         return 0;
       },
       0, ""},
      {"a later patch names an entry that does not exist",
       [](const char *base) {
         return patch_archive(base, PAYLOAD_COUNT, "processing/app/X.class");
       },
       -1, "Unable to find payload entry " + std::to_string(PAYLOAD_COUNT) + "."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    make_jar(jar, {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                   {"processing/app/Base.class", "OLD"}});
    std::string before = read_file(jar);
    std::string listing = tree_listing(tmp.path());
    archive_commit = ARCHIVE_COMMIT_AT_END;
    ASSERT_EQ(0,
              patch_archive(tmp.path().c_str(), base_class, "processing/app/Base.class"));
    ASSERT_EQ(0, patch_archive(tmp.path().c_str(), inner_class,
                               "processing/app/Base$10.class"));
    EXPECT_EQ(c.result, c.end(tmp.path().c_str()));
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, error_text);
    }
    install_file_ops_reset();
    EXPECT_EQ(0, commit_archive()) << "nothing is held any more";
    EXPECT_EQ("none", recorded_sum(tmp.path(), "lib/pde.jar"))
        << "no sum of a commit that failed";
    EXPECT_EQ(before, read_file(jar));
    EXPECT_EQ(listing, tree_listing(tmp.path()));
  }
}

} // namespace
