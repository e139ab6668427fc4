/*
** The INF calls of our layer: a table of INF snippets against the compact
** line texts that SetupGetLineTextA gives for one section, the buffer size
** protocol, key lookup, and bare names looked up in the system INF folder.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "system_fixture.h"

namespace {

/* The compact texts of every line of section in the INF at path, joined by
** "|"; "<no open>" or "<no section>" when those fail. */
std::string section_texts(const std::string &path, const char *section) {
  // The path is passed on unchanged, so a full path opens that file, while a bare name such as
  // "oem7.inf" is looked up in the store.
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    return "<no open>";
  // The cursor of the walk: the first find fills it, SetupGetLineTextA reads the line it stands
  // on, and SetupFindNextLine moves it on.
  INFCONTEXT ctx;
  std::string out;
  // A null key takes the section's first line, whatever its key. The find fails for a section
  // without lines as well as for a missing one, so both give "<no section>".
  BOOL found = SetupFindFirstLineA(inf, section, nullptr, &ctx);
  if (!found)
    out = "<no section>";
  // n is there only to place the separators. Testing out for emptiness would lose one when the
  // first text is empty: "k =" followed by "j = \"\"" must give "|".
  for (int n = 0; found; n++) {
    char text[8192];
    if (n)
      out += "|";
    if (SetupGetLineTextA(&ctx, inf, section, nullptr, text, sizeof text, nullptr))
      out += text;
    else
      out += "<fail>";
    // The same context goes in and out, so the cursor moves in place; the line's text has to be
    // fetched before this.
    found = SetupFindNextLine(&ctx, &ctx);
  }
  SetupCloseInfFile(inf);
  return out;
}

struct SnippetCase {
  const char *what;
  // A std::string, not a char pointer, because the UTF-16LE row holds zero bytes that would cut a
  // C string short.
  std::string inf;
  const char *expected; /* texts of section [S], joined by "|" */
};

TEST(SetupInf, CompactTextsOfSnippets) {
  // The compact text drops the key, the quotes and the blanks around commas, so "a,b",c and a , b
  // ,c both give a,b,c. A doubled percent becomes one (100%% gives 100%), but %A%%A% is two names
  // side by side and gives 11 when A is 1. An unknown name stays as written, percent signs
  // included.
  const SnippetCase cases[] = {
      {"key and value", "[S]\nkey = value\n", "value"},
      {"line without a key", "[S]\n a , b ,c \n", "a,b,c"},
      {"white space inside a value kept", "[S]\nk = Tavrin  USB Serial \n",
       "Tavrin  USB Serial"},
      {"quotes keep white space", "[S]\nk = \"  spaced  \" , x\n", "  spaced  ,x"},
      {"comma inside quotes", "[S]\nk = \"a,b\",c\n", "a,b,c"},
      {"doubled quote inside quotes", "[S]\nk = \"say \"\"hi\"\"\"\n", "say \"hi\""},
      {"doubled quote keeps the quotes open", "[S]\nk = \"x \"\", y\"\n", "x \", y"},
      {"quoted and plain parts joined", "[S]\nk = pre\"  mid  \"post\n",
       "pre  mid  post"},
      {"comment after a value", "[S]\nk = v ; a comment, with a comma\n; whole line\n",
       "v"},
      {"semicolon inside quotes", "[S]\nk = \"a;b\" ; c\n", "a;b"},
      {"continuation", "[S]\nk = a, \\\n    b\nnext\n", "a,b|next"},
      {"continuation with blanks after the backslash", "[S]\nk = a,\\  \t\r\n b\n",
       "a,b"},
      {"backslash inside a value", "[S]\nk = %12%\\usbser.sys, C:\\dir\\\"x\"\n",
       "%12%\\usbser.sys,C:\\dir\\x"},
      {"substitution", "[S]\nk = %Name%, x\n[Strings]\nName = \"Tavrin Boards\"\n",
       "Tavrin Boards,x"},
      {"substitution inside text and quotes",
       "[S]\nk = pre%Name%post, \"q %Name% q\"\n[Strings]\nName=T\n", "preTpost,q T q"},
      {"string names ignore case", "[S]\nk = %NAME%\n[strings]\nname = v\n", "v"},
      {"strings defined before use", "[Strings]\nA=1\n[S]\nk=%A%%A%\n", "11"},
      {"missing strings key kept", "[S]\nk = %Missing%, %Here%\n[Strings]\nHere=h\n",
       "%Missing%,h"},
      {"no strings section at all", "[S]\nk = %Missing%\n", "%Missing%"},
      {"double percent", "[S]\nk = 100%%, a%%b\n", "100%,a%b"},
      {"lone percent", "[S]\nk = 50% off\n", "50% off"},
      {"substituted text is not split", "[S]\nk = %L%\n[Strings]\nL = \"a, b\"\n",
       "a, b"},
      {"substituted key", "[S]\n%K% = v\n[Strings]\nK=key\n", "v"},
      {"empty values", "[S]\nk = a,,b,\n", "a,,b,"},
      {"key with empty value", "[S]\nk =\nj = \"\"\n", "|"},
      {"only commas", "[S]\n,\n", ","},
      {"equals inside a value", "[S]\nk = a=b\n", "a=b"},
      {"quoted equals is not a key", "[S]\n\"a=b\", c\n", "a=b,c"},
      {"section names ignore case and merge", "[s]\na\n[Other]\nz\n[S]\nb\n", "a|b"},
      {"section header with blanks and comment", "[ S ] ; note\nv\n", "v"},
      {"CRLF line ends", "[S]\r\nk = v\r\nw\r\n", "v|w"},
      {"blank lines and lines before a section", "x = y\n\n[S]\n\n  \n\tv\n", "v"},
      {"unterminated quote ends with the line", "[S]\nk = \"open\nnext\n", "open|next"},
      {"UTF-8 byte-order mark", "\xef\xbb\xbf[S]\nk=v\n", "v"},
      {"no newline at the end", "[S]\nk=v", "v"},
      {"section missing", "[Other]\nk=v\n", "<no section>"},
      {"empty section", "[S]\n[Other]\nk=v\n", "<no section>"},
      {"UTF-16LE",
       utf16le("[S]\r\nk = \"caf\xc3\xa9\", %N%\r\n[Strings]\r\nN=\xe2\x82\xac\r\n"),
       "caf\xc3\xa9,\xe2\x82\xac"},
  };
  SystemFolder sys;
  int n = 0;
  for (const SnippetCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a file of its own, case0.inf, case1.inf and so on, in the scratch folder. The
    // path names its folder, so the store is not searched.
    std::string path = sys.scratch_file("case" + std::to_string(n++) + ".inf", c.inf);
    EXPECT_EQ(section_texts(path, "S"), c.expected);
  }
}

TEST(SetupInf, BufferTooSmall) {
  SystemFolder sys;
  std::string path = sys.scratch_file("small.inf", "[S]\nk = value, 2\n");
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  INFCONTEXT ctx;
  ASSERT_TRUE(SetupFindFirstLineA(inf, "S", nullptr, &ctx));

  DWORD need = 0;
  // No buffer and size 0 ask only for the room needed, and that counts as success.
  EXPECT_TRUE(SetupGetLineTextA(&ctx, inf, "S", nullptr, nullptr, 0, &need));
  // The blank after the comma is not counted: 7 characters and the NUL make 8.
  EXPECT_EQ(need, 8u); /* "value,2" and its NUL */

  char buf[16];
  // The filler makes any write by the failing call visible.
  memset(buf, '#', sizeof buf);
  SetLastError(0);
  // Cleared so that the 8 expected below must come from the failing call, not from the size query.
  need = 0;
  // 7 is one short: the text would fit, but not its NUL.
  EXPECT_FALSE(SetupGetLineTextA(&ctx, inf, "S", nullptr, buf, 7, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(need, 8u);
  EXPECT_EQ(std::string(buf, 8), "########"); /* untouched */

  // Exactly the size reported is enough.
  EXPECT_TRUE(SetupGetLineTextA(&ctx, inf, "S", nullptr, buf, 8, nullptr));
  EXPECT_STREQ(buf, "value,2");
  SetupCloseInfFile(inf);
}

TEST(SetupInf, LinesByKeyAndWithoutContext) {
  SystemFolder sys;
  std::string path =
      sys.scratch_file("keys.inf", "[S]\nfirst = 1\nSecond = 2\nsecond = 3\nplain\n");
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  INFCONTEXT ctx;
  char buf[64];
  // Section and key both match without regard to case, and of the two lines with this key the
  // first one, "Second = 2", is found.
  ASSERT_TRUE(SetupFindFirstLineA(inf, "s", "SECOND", &ctx));
  // With a context, section and key may be null: the context alone names the line.
  ASSERT_TRUE(SetupGetLineTextA(&ctx, inf, nullptr, nullptr, buf, sizeof buf, nullptr));
  EXPECT_STREQ(buf, "2");
  /* Without a context, the section and key name the line. */
  ASSERT_TRUE(SetupGetLineTextA(nullptr, inf, "S", "first", buf, sizeof buf, nullptr));
  EXPECT_STREQ(buf, "1");

  SetLastError(0);
  EXPECT_FALSE(SetupFindFirstLineA(inf, "S", "plain", &ctx)); /* a value, not a key */
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  // A missing section is reported with the same code as a missing key.
  EXPECT_FALSE(SetupFindFirstLineA(inf, "Missing", nullptr, &ctx));
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);

  // Starts the walk afresh, whatever the finds above left in ctx.
  ASSERT_TRUE(SetupFindFirstLineA(inf, "S", nullptr, &ctx));
  // Starts at 1 because the first line is already found.
  int lines = 1;
  while (SetupFindNextLine(&ctx, &ctx))
    lines++;
  // Both lines with the repeated key count, and so does "plain", which has no key.
  EXPECT_EQ(lines, 4);
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  SetupCloseInfFile(inf);

  /* What is not an INF handle is refused, not read. */
  EXPECT_FALSE(SetupFindFirstLineA(INVALID_HANDLE_VALUE, "S", nullptr, &ctx));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(SetupInf, BareNameIsLookedUpInTheStore) {
  SystemFolder sys;
  // This also brings the store folder into being, which the folder and FIFO checks below need.
  sys.put_inf("oem7.inf", "[S]\nk = from the store\n");
  EXPECT_EQ(section_texts("oem7.inf", "S"), "from the store");
  SetLastError(0);
  EXPECT_EQ(SetupOpenInfFileA("absent.inf", nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  /* A folder is not an INF file, nor is a FIFO (which must not hang). */
  EXPECT_EQ(SetupOpenInfFileA(sys.store().c_str(), nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  std::string fifo = sys.store() + "fifo.inf";
  // Opening a FIFO to read normally blocks until a writer comes, and none does here. The mode lets
  // the owner read it, so the refusal has to come from the kind of file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(SetupOpenInfFileA(fifo.c_str(), nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
}

} // namespace
