/*
** The lines under the folder list that say what the test of a folder
** found, in the real window over the sample payload: for every reason its
** rules can give (each rule line broken each way it can fail, the archive's
** own failures, a folder an ordinary user cannot read, a rolled-back
** installation) the text the box draws is measured with the toolkit's own
** measure (fl_measure, wrapped at the width the box leaves its label) and
** must lie inside the box, at the list's text size, and be the whole
** reason. A text longer than the box holds is shortened after a whole word,
** with an ellipsis, to the most words that fit.
*/
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_Wizard.H>
#include <FL/fl_draw.H>

#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "parts/page_parts.h"
#include "arduino/arduino.h"
#include "arduino/folder_page.h"
#include "arduino_fixture.h"
#include "payload/payload.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"
#include "support/xvfb_env.h"

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";

/* A rule line of the sample payload, split into what it tests. */
struct Rule {
  std::string kind; /* "file", "dir" or "zipcksum" */
  std::string path; /* below the Arduino folder */
  std::string member;
  uint32_t sum_a = 0, size_a = 0;
};

std::vector<Rule> rules_of(const std::string &version) {
  std::string entry = version + "/WINDOWS/directory_criteria.txt";
  int i = payload_find(entry.c_str());
  EXPECT_GE(i, 0) << entry;
  std::vector<Rule> rules;
  if (i < 0)
    return rules;
  std::string text((const char *)payload_data[i], payload_sizes[i]);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos)
      continue;
    Rule r;
    r.kind = line.substr(0, colon);
    r.path = line.substr(colon + 1);
    if (r.kind == "zipcksum") {
      char archive[260], member[260];
      uint32_t sum_b, size_b;
      EXPECT_EQ(6, sscanf(r.path.c_str(), "%259s %u %u %u %u %259s", archive, &r.sum_a,
                          &r.size_a, &sum_b, &size_b, member))
          << line;
      r.path = archive;
      r.member = member;
    }
    rules.push_back(r);
  }
  return rules;
}

/* lib/pde.jar of dir rewritten: every "zipcksum:" member of the version in
** its release state, except that member is left out (size 0) or forged to
** size and sum, and any extra members after them. */
void rewrite_jar(const std::string &dir, const std::vector<Rule> &rules,
                 const Rule *changed, uint32_t size, uint32_t sum,
                 const std::vector<std::pair<std::string, std::string>> &extra = {}) {
  std::vector<std::string> bytes;
  std::vector<std::string> names;
  for (const Rule &r : rules) {
    if (r.kind != "zipcksum")
      continue;
    uint32_t n = r.size_a, s = r.sum_a;
    if (&r == changed) {
      if (size == 0)
        continue;
      n = size;
      s = sum;
    }
    std::string b(n, '\0');
    ASSERT_EQ(0, forge_cksum_bytes((unsigned char *)&b[0], n, s, "found lines"))
        << fixture_error_text;
    names.push_back(r.member);
    bytes.push_back(b);
  }
  for (const auto &e : extra) {
    names.push_back(e.first);
    bytes.push_back(e.second);
  }
  std::vector<fixture_member> members;
  for (size_t i = 0; i < names.size(); i++)
    members.push_back({names[i].c_str(), (const unsigned char *)bytes[i].data(),
                       (uint32_t)bytes[i].size()});
  ASSERT_EQ(0, write_fixture_zip((dir + "lib/pde.jar").c_str(), members.data(),
                                 (int)members.size()))
      << fixture_error_text;
}

class FoundLines : public ::testing::Test {
protected:
  static TempDir *tmp;
  static void SetUpTestSuite() {
    tmp = new TempDir;
    setenv("HOME", (tmp->path() + "home").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    build_window();
    static char arg0[] = "found_lines_test";
    static char *argv[] = {arg0, nullptr};
    show_window(1, argv);
    wizard->value(folder_page);
    ASSERT_TRUE(pump_until([] { return main_window->visible() != 0; }));
  }
  static void TearDownTestSuite() {
    delete tmp;
    tmp = nullptr;
  }

  int made = 0;
  /* A fresh stand-in folder of version. */
  std::string fixture(const std::string &version) {
    std::string dir = tmp->path() + "f" + std::to_string(++made) + "/";
    EXPECT_EQ(0, make_arduino_fixture(dir.c_str(), version.c_str(), 0))
        << fixture_error_text;
    return dir;
  }
  /* What the page finds for dir, as its whole text. */
  std::string found_for(const std::string &dir) {
    snprintf(candidate_dir, sizeof candidate_dir, "%s", dir.c_str());
    folder_recognise();
    const char *tip = folder_found_box->tooltip();
    return tip ? tip : "";
  }
};
TempDir *FoundLines::tmp;

/* Whether the box's label, as the toolkit measures it wrapped at the room
** a left-aligned label gets (3 pixels in from each side of a frameless
** box), lies inside the box. */
::testing::AssertionResult drawn_inside(Fl_Box *box) {
  const char *shown = box->label() ? box->label() : "";
  fl_font(box->labelfont(), box->labelsize());
  int room = box->w() - 6, w = room, h = 0;
  fl_measure(shown, w, h);
  if (w <= room && h <= box->h())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << shown << "\" measures " << w << " by " << h << " in a room of "
         << room << " by " << box->h();
}

} // namespace

TEST_F(FoundLines, TheBoxIsOnThePageAtTheListsTextSize) {
  Fl_Box *box = folder_found_box;
  EXPECT_EQ(folder_browser->textsize(), box->labelsize());
  EXPECT_EQ(folder_browser->textfont(), box->labelfont());
  EXPECT_TRUE(box->align() & FL_ALIGN_WRAP);
  EXPECT_GE(box->y(), folder_browser->y() + folder_browser->h()) << "below the list";
  EXPECT_LE(box->y() + box->h(), 312) << "above the footer rule";
  EXPECT_GE(box->x(), 0);
  EXPECT_LE(box->x() + box->w(), main_window->w());
  fl_font(box->labelfont(), box->labelsize());
  EXPECT_GE(box->h(), 3 * fl_height()) << "room for three lines";
}

TEST_F(FoundLines, EveryReasonOfTheSampleRulesIsShownWhole) {
  std::set<std::string> reasons;
  for (const char *version : {"0022", "0023", "1.0-rc2"}) {
    SCOPED_TRACE(version);
    std::vector<Rule> rules = rules_of(version);
    ASSERT_FALSE(rules.empty());
    reasons.insert(found_for(fixture(version)));
    for (const Rule &r : rules) {
      SCOPED_TRACE(r.kind + ":" + r.path + " " + r.member);
      if (r.kind == "file") {
        std::string dir = fixture(version);
        ASSERT_EQ(0, remove((dir + r.path).c_str()));
        reasons.insert(found_for(dir));
      } else if (r.kind == "dir") {
        std::string dir = fixture(version);
        remove_tree(dir + r.path);
        reasons.insert(found_for(dir));
        write_file(dir + r.path, "a file where a folder belongs\n");
        reasons.insert(found_for(dir));
      } else if (r.kind == "zipcksum") {
        std::string dir = fixture(version);
        rewrite_jar(dir, rules, &r, 0, 0); /* the member missing */
        reasons.insert(found_for(dir));
        rewrite_jar(dir, rules, &r, r.size_a + 1, 1); /* size differs */
        reasons.insert(found_for(dir));
        rewrite_jar(dir, rules, &r, r.size_a, r.sum_a + 1); /* checksum differs */
        reasons.insert(found_for(dir));
      } else {
        ADD_FAILURE() << "a kind of rule this test does not break";
      }
    }
    /* The archive's own failures: not one, damaged, signed (the longest
    ** name jarsigner gives: eight letters). */
    std::string dir = fixture(version);
    write_file(dir + "lib/pde.jar", "not an archive\n");
    reasons.insert(found_for(dir));
    rewrite_jar(dir, rules, nullptr, 0, 0, {{"META-INF/ABCDEFGH.RSA", "signature"}});
    reasons.insert(found_for(dir));
    rewrite_jar(dir, rules, nullptr, 0, 0);
    ASSERT_EQ("Arduino " + std::string(version) + ".", found_for(dir));
    std::string out;
    ASSERT_EQ(0, run_command("cd '" + dir +
                                 "lib' && mkdir members && cd members && unzip -q "
                                 "../pde.jar && zip -qr - . | cat > ../pde.jar",
                             &out))
        << out;
    reasons.insert(found_for(dir));
  }

  /* A folder that is not there, and a file chosen as one. */
  reasons.insert(found_for(tmp->path() + "gone/"));
  write_file(tmp->path() + "a-file", "text\n");
  reasons.insert(found_for(tmp->path() + "a-file/"));

  /* What an ordinary user sees of a file and a folder it may not read. */
  std::string closed = tmp->path() + "closed/";
  ASSERT_EQ(0, make_arduino_fixture(closed.c_str(), "0022", 0)) << fixture_error_text;
  hand_over(closed);
  for (const char *path : {"hardware/arduino/boards.txt", "hardware/tools/avr/bin"}) {
    SCOPED_TRACE(path);
    std::string target = closed + path;
    ASSERT_EQ(0, chmod(target.c_str(), 0));
    std::string line;
    int status = run_unprivileged(
        [&] {
          char text[1024];
          recognise_folder(closed.c_str(), text, sizeof text);
          fputs(text, stdout);
          fflush(stdout);
          return 0;
        },
        &line);
    ASSERT_EQ(0, status);
    EXPECT_NE(std::string::npos, line.find("cannot be read")) << line;
    reasons.insert(line);
    ASSERT_EQ(0, chmod(target.c_str(), 0755));
  }
  /* The sentence of a rolled-back installation before the finding. */
  reasons.insert("An unfinished installation in this folder was rolled back (it was of "
                 "another version). Arduino 0022: it already has Tavrinkit (a "
                 "reinstall).");

  size_t longest = 0;
  for (const std::string &reason : reasons) {
    SCOPED_TRACE(reason);
    show_found_line(reason.c_str());
    EXPECT_EQ(reason, folder_found_box->label()) << "shown whole";
    EXPECT_STREQ(reason.c_str(), folder_found_box->tooltip());
    EXPECT_TRUE(drawn_inside(folder_found_box));
    longest = std::max(longest, reason.size());
    fl_font(folder_found_box->labelfont(), folder_found_box->labelsize());
    int w = folder_found_box->w() - 6, h = 0;
    fl_measure(reason.c_str(), w, h);
    printf("%d line(s): %s\n", h / fl_height(), reason.c_str());
  }
  EXPECT_GE(reasons.size(), 20u) << "every kind of failure gave its own reason";
  EXPECT_GT(longest, 120u) << "the longest reason needs three lines";
}

/* Longer than the box holds (a rolled-back installation before the longest
** finding, a message naming a deep path): the most whole words that fit,
** then an ellipsis; the tooltip keeps the whole. */
TEST_F(FoundLines, ALongerTextIsShortenedAfterAWholeWord) {
  const std::string deep =
      "/" + std::string(120, 'd') + "/arduino-0022/.tavrinkit/journal";
  const std::string texts[] = {
      "An unfinished installation in this folder was rolled back (it was of another "
      "version). An Arduino version this installer does not support: "
      "processing/app/Base.class in lib/pde.jar is from another Arduino release "
      "(checksum differs).",
      "The installation record " + deep + " cannot be read. Access is denied.",
      /* A first word wider than the box: nothing of it, only the ellipsis. */
      std::string(100, 'w') + " and more",
  };
  for (const std::string &text : texts) {
    SCOPED_TRACE(text);
    show_found_line(text.c_str());
    std::string shown = folder_found_box->label();
    EXPECT_STREQ(text.c_str(), folder_found_box->tooltip());
    EXPECT_TRUE(drawn_inside(folder_found_box));
    ASSERT_GE(shown.size(), strlen(kEllipsis));
    ASSERT_EQ(kEllipsis, shown.substr(shown.size() - strlen(kEllipsis))) << shown;
    std::string kept = shown.substr(0, shown.size() - strlen(kEllipsis));
    ASSERT_EQ(0u, text.find(kept)) << "a beginning of the text";
    if (kept.empty())
      continue;
    /* It ends where a word does (a sentence's stop may give way to the
    ** ellipsis), and one word more would not fit. */
    size_t next = text.find_first_not_of(".,;:", kept.size());
    ASSERT_NE(std::string::npos, next);
    EXPECT_EQ(' ', text[next]) << "cut inside a word";
    size_t more = text.find(' ', next + 1);
    if (more != std::string::npos) {
      std::string longer = text.substr(0, more) + kEllipsis;
      Fl_Group::current(nullptr);
      Fl_Box probe(folder_found_box->x(), folder_found_box->y(), folder_found_box->w(),
                   folder_found_box->h());
      probe.labelfont(folder_found_box->labelfont());
      probe.labelsize(folder_found_box->labelsize());
      probe.label(longer.c_str());
      EXPECT_FALSE(drawn_inside(&probe)) << "a word more fits: " << longer;
      probe.label(nullptr);
    }
  }
  /* The whole line again once the text fits. */
  show_found_line("Arduino 0022.");
  EXPECT_STREQ("Arduino 0022.", folder_found_box->label());
}
