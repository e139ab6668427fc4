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

/* The [Version] section with the Signature that INF_STYLE_WIN4 asks for. */
const std::string kSignature = "[Version]\nSignature=\"$Windows NT$\"\n";

/* text with kSignature added where it changes no other line: after a
** byte-order mark, before the first section, or at the end when lines
** stand before the first section. */
std::string signed_inf(const std::string &text) {
  // utf16le() puts a byte-order mark in front of its result. The first substr drops that one and
  // the second drops the one of text, so that a single mark stays at the very start.
  if (text.compare(0, 2, "\xff\xfe") == 0)
    return "\xff\xfe" + utf16le(kSignature).substr(2) + text.substr(2);
  if (text.compare(0, 3, "\xef\xbb\xbf") == 0)
    return "\xef\xbb\xbf" + kSignature + text.substr(3);
  // An empty text takes this way too and becomes just the [Version] section.
  if (text.empty() || text[0] == '[')
    return kSignature + text;
  // Put in front, the signature would turn the leading lines of text into lines of [Version]. The
  // newline added first keeps the header on its own line when text does not end with one.
  return text + "\n" + kSignature;
}

/* A UTF-16LE file of these 16-bit units (a byte-order mark first when mark). */
std::string units(std::u16string text, bool mark = true) {
  std::string out = mark ? "\xff\xfe" : "";
  // Each unit goes out low byte first: U+4E2D becomes the bytes 2D 4E.
  for (char16_t u : text) {
    out += (char)(u & 0xff);
    out += (char)(u >> 8);
  }
  return out;
}
// For units that a u"" literal cannot spell, such as half of a surrogate pair. No byte-order mark
// is added, so the result can be joined on in the middle of a file.
std::string units(std::initializer_list<char16_t> list) {
  return units(std::u16string(list), false);
}

/* The compact texts of every line of section in the INF at path, joined by
** "|"; "<no open>" or "<no section>" when those fail. */
std::string section_texts(const std::string &path, const char *section) {
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  if (inf == INVALID_HANDLE_VALUE)
    return "<no open>";
  INFCONTEXT ctx;
  std::string out;
  // A null key takes the first line of the section, whether it has a key or not. A section that
  // exists but has no lines also fails here and reads as "<no section>".
  BOOL found = SetupFindFirstLineA(inf, section, nullptr, &ctx);
  if (!found)
    out = "<no section>";
  // The first line is already found when the loop starts, and n only decides whether a separator
  // comes first. Two lines with empty values therefore give "|", not an empty string.
  for (int n = 0; found; n++) {
    char text[8192];
    if (n)
      out += "|";
    if (SetupGetLineTextA(&ctx, inf, section, nullptr, text, sizeof text, nullptr))
      out += text;
    else
      out += "<fail>";
    // The same context serves as input and output, so each step moves on from the line just read.
    found = SetupFindNextLine(&ctx, &ctx);
  }
  SetupCloseInfFile(inf);
  return out;
}

// inf is a std::string because the UTF-16 texts contain NUL bytes, which would cut a plain C
// string short.
struct SnippetCase {
  const char *what;
  std::string inf;
  const char *expected; /* texts of section [S], joined by "|" */
};

TEST(SetupInf, CompactTextsOfSnippets) {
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
      {"backslash inside a value", "[S]\nk = %99%\\usbser.sys, C:\\dir\\\"x\"\n",
       "%99%\\usbser.sys,C:\\dir\\x"},
      {"directory ids of the system folders",
       "[S]\nk = %12%\\usbser.sys,%10%,%11%,%17%\n",
       "C:\\windows\\system32\\drivers\\usbser.sys,C:\\windows,C:\\windows\\system32,"
       "C:\\windows\\inf"},
      {"directory ids read as numbers", "[S]\nk = %012%,%+11%,% 10%,%10 %,%1x%,%0x0a%\n",
       "C:\\windows\\system32\\drivers,C:\\windows\\system32,C:\\windows,%10 %,%1x%,"
       "%0x0a%"},
      {"directory ids of a real system's own folders kept",
       "[S]\nk = %1%,%53%,%16422%,%-1%,%99999999999999999999%\n",
       "%1%,%53%,%16422%,%-1%,%99999999999999999999%"},
      {"a drive root before a backslash", "[S]\nk = %24%\\x,%30%,%24%x\n",
       "C:\\x,C:\\,C:\\x"},
      {"[Strings] before directory ids", "[S]\nk = %12%,%10%\n[Strings]\n12 = mine\n",
       "mine,C:\\windows"},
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
      /* Unicode text comes out in Windows-1252, '?' for what it lacks. */
      {"UTF-16LE",
       utf16le("[S]\r\nk = \"caf\xc3\xa9\", %N%\r\n[Strings]\r\nN=\xe2\x82\xac\r\n"),
       "caf\xe9,\x80"},
      {"UTF-16LE outside Windows-1252",
       units(u"[S]\nk=\u4e2d\U0001F600") + units({0xd83d}) +
           units(u",\u0081\u0080\u009f\u0178\n", false),
       "????,\x81??\x9f"},
      {"UTF-8 byte-order mark outside ASCII",
       "\xef\xbb\xbf[S]\nk=caf\xc3\xa9 \xe2\x80\x93 \xe4\xb8\xad \xf0\x9f\x98\x80\n",
       "caf\xe9 \x96 ? ??"},
      {"UTF-8 byte-order mark, broken sequences",
       "\xef\xbb\xbf[S]\nk=a\xe9z,a\xe2\x82z,a\xc0\xafz,a\xffz,a\xe2\x82\n",
       "a?z,a?z,a??z,a?z,a?"},
  };
  SystemFolder sys;
  // Gives each case a file name of its own within the shared system folder.
  int n = 0;
  for (const SnippetCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path =
        sys.scratch_file("case" + std::to_string(n++) + ".inf", signed_inf(c.inf));
    // Every snippet goes through signed_inf() first, since section_texts() opens with
    // INF_STYLE_WIN4 and would otherwise return "<no open>" for lack of a signature.
    EXPECT_EQ(section_texts(path, "S"), c.expected);
  }
}

// A caller asks for the size with a null buffer, then calls again with a buffer that large. The
// line "value, 2" is measured in its compact form, without the blank after the comma.
TEST(SetupInf, BufferTooSmall) {
  SystemFolder sys;
  std::string path = sys.scratch_file("small.inf", kSignature + "[S]\nk = value, 2\n");
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  INFCONTEXT ctx;
  ASSERT_TRUE(SetupFindFirstLineA(inf, "S", nullptr, &ctx));

  DWORD need = 0;
  // A null buffer of size 0 is a question about the size and succeeds, unlike a real buffer that
  // is too small.
  EXPECT_TRUE(SetupGetLineTextA(&ctx, inf, "S", nullptr, nullptr, 0, &need));
  EXPECT_EQ(need, 8u); /* "value,2" and its NUL */

  char buf[16];
  // The fill shows afterwards whether the failing call wrote part of the text.
  memset(buf, '#', sizeof buf);
  SetLastError(0);
  // Cleared so that the 8 checked below must come from the failing call and not from the query
  // before it.
  need = 0;
  // 7 bytes would hold the characters of "value,2" but not its NUL, the closest size that must
  // still fail.
  EXPECT_FALSE(SetupGetLineTextA(&ctx, inf, "S", nullptr, buf, 7, &need));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(need, 8u);
  EXPECT_EQ(std::string(buf, 8), "########"); /* untouched */

  // Exactly the size reported is enough, and the pointer for the needed size may be null.
  EXPECT_TRUE(SetupGetLineTextA(&ctx, inf, "S", nullptr, buf, 8, nullptr));
  EXPECT_STREQ(buf, "value,2");
  SetupCloseInfFile(inf);
}

TEST(SetupInf, LinesByKeyAndWithoutContext) {
  SystemFolder sys;
  std::string path = sys.scratch_file(
      "keys.inf", kSignature + "[S]\nfirst = 1\nSecond = 2\nsecond = 3\nplain\n");
  HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  INFCONTEXT ctx;
  char buf[64];
  // Section and key are both given in another case than the file has them. Two lines match the
  // key, and the first in file order wins, so the text is "2" and not "3".
  ASSERT_TRUE(SetupFindFirstLineA(inf, "s", "SECOND", &ctx));
  // The context already marks the line, so section and key can be null here.
  ASSERT_TRUE(SetupGetLineTextA(&ctx, inf, nullptr, nullptr, buf, sizeof buf, nullptr));
  EXPECT_STREQ(buf, "2");
  /* Without a context, the section and key name the line. */
  ASSERT_TRUE(SetupGetLineTextA(nullptr, inf, "S", "first", buf, sizeof buf, nullptr));
  EXPECT_STREQ(buf, "1");

  SetLastError(0);
  EXPECT_FALSE(SetupFindFirstLineA(inf, "S", "plain", &ctx)); /* a value, not a key */
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  // A section that is missing gives the same error as a key that is missing.
  EXPECT_FALSE(SetupFindFirstLineA(inf, "Missing", nullptr, &ctx));
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);

  ASSERT_TRUE(SetupFindFirstLineA(inf, "S", nullptr, &ctx));
  // Starts at 1 for the line that SetupFindFirstLineA just found. With a null key the walk covers
  // all four lines, the keyless "plain" included.
  int lines = 1;
  while (SetupFindNextLine(&ctx, &ctx))
    lines++;
  EXPECT_EQ(lines, 4);
  // The end of the section is reported as a line not found, so a loop over lines ends with this
  // error even when all went well.
  EXPECT_EQ(GetLastError(), ERROR_LINE_NOT_FOUND);
  SetupCloseInfFile(inf);

  /* What is not an INF handle is refused, not read. */
  EXPECT_FALSE(SetupFindFirstLineA(INVALID_HANDLE_VALUE, "S", nullptr, &ctx));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
}

TEST(SetupInf, BareNameIsLookedUpInTheStore) {
  SystemFolder sys;
  // The file exists only in the store, so opening it by its bare name can succeed only through the
  // lookup there.
  sys.put_inf("oem7.inf", kSignature + "[S]\nk = from the store\n");
  EXPECT_EQ(section_texts("oem7.inf", "S"), "from the store");
  SetLastError(0);
  EXPECT_EQ(SetupOpenInfFileA("absent.inf", nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  /* A folder is not an INF file, nor is a FIFO (which must not hang). */
  EXPECT_EQ(SetupOpenInfFileA(sys.store().c_str(), nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  // Opening a FIFO for reading normally waits until something opens it for writing, which nothing
  // does here. The call has to refuse it without such a wait.
  std::string fifo = sys.store() + "fifo.inf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_EQ(SetupOpenInfFileA(fifo.c_str(), nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
}

/* INF_STYLE_WIN4 alone opens only an INF whose first [Version] Signature
** names Windows 95 or later; the answers are those of the setup service. */
TEST(SetupInf, Win4StyleNeedsTheSignature) {
  // The value must match a known signature as a whole, ignoring case, so "$Chicago" without its
  // last $ fails. It is compared as written: %S% is not looked up in [Strings], although the line
  // texts tested above do replace such names. The position of the line within [Version] and of the
  // section within the file does not matter.
  const struct {
    const char *what;
    const char *inf;
    bool opens;
  } cases[] = {
      {"$Windows NT$", "[Version]\nSignature=\"$Windows NT$\"\n[S]\na=1\n", true},
      {"$Chicago$ in other case, key too", "[version]\nSIGNATURE=\"$chicago$\"\n", true},
      {"$Windows 95$ unquoted, more values", "[Version]\nSignature= $Windows 95$ ,x\n",
       true},
      {"after another line, [Version] after another section",
       "[S]\na=1\n[Version]\nClass=Ports\nSignature=\"$Chicago$\"\n", true},
      {"no Signature", "[Version]\nClass=Ports\n[Strings]\nSignature=\"$Chicago$\"\n",
       false},
      {"no [Version]", "[S]\na=1\n", false},
      {"empty file", "", false},
      {"unknown signature", "[Version]\nSignature=\"$Chicago\"\n", false},
      {"empty signature", "[Version]\nSignature=\n", false},
      {"only the first Signature counts",
       "[Version]\nSignature=\"$Foo$\"\nSignature=\"$Chicago$\"\n", false},
      {"a signature without its key", "[Version]\n\"$Chicago$\"\n", false},
      {"no %name% replaced", "[Version]\nSignature=%S%\n[Strings]\nS=\"$Chicago$\"\n",
       false},
  };
  SystemFolder sys;
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The text is written as it stands, without signed_inf(), because the signature itself is what
    // the cases vary.
    std::string path = sys.scratch_file("sig" + std::to_string(n++) + ".inf", c.inf);
    // Any value but 0 will do: the check below then proves that the call sets the line to 0 both
    // when it opens the file and when it refuses it.
    UINT line = 7;
    SetLastError(0);
    HINF inf = SetupOpenInfFileA(path.c_str(), nullptr, INF_STYLE_WIN4, &line);
    EXPECT_EQ(inf != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(line, 0u);
    if (inf != INVALID_HANDLE_VALUE) {
      SetupCloseInfFile(inf);
    } else {
      EXPECT_EQ(GetLastError(), 0xE0000100u); /* ERROR_WRONG_INF_STYLE */
    }
    /* Asked for the old style as well, any INF opens. */
    for (DWORD style :
         {(DWORD)INF_STYLE_OLDNT, (DWORD)(INF_STYLE_OLDNT | INF_STYLE_WIN4)}) {
      inf = SetupOpenInfFileA(path.c_str(), nullptr, style, nullptr);
      // The style is added to the message because the trace names only the case, not which of the
      // two styles failed.
      EXPECT_NE(inf, INVALID_HANDLE_VALUE) << "style " << style;
      SetupCloseInfFile(inf);
    }
  }
}

} // namespace
