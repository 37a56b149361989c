#include "engine/output_name.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <random>
#include <ostream>
#include <string>

#include "engine/stream_queue.h"
#include "support/case_name.h"
#include "support/fake_platform.h"

namespace ww {
namespace {

struct NameCase {
  const char* directory;
  std::string source;
  const char* expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.source << '"'; }

// These rules hold in a single-byte code page, whatever the machine running the tests uses.
class OutputNameTest : public ::testing::TestWithParam<NameCase> {
 protected:
  OutputNameTest() { westernEuropean_.UseCodePage(1252); }

 private:
  test::FakePlatform westernEuropean_;
};

TEST_P(OutputNameTest, BuildsTheNameInsideTheTargetFolder) {
  const NameCase& c = GetParam();
  // The source in a block of exactly its size, so that AddressSanitizer sees a read on either side of it
  // (a short std::string keeps its text inside the object, among other bytes).
  std::unique_ptr<char[]> source(new char[c.source.size() + 1]);
  std::memcpy(source.get(), c.source.c_str(), c.source.size() + 1);
  char out[kPathCapacity];
  ASSERT_TRUE(BuildOutputPath(c.directory, source.get(), out, sizeof out));
  EXPECT_STREQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OutputNameTest,
    ::testing::Values(
        // The plain cases.
        NameCase{"D:\\Rec\\", "C:\\Music\\Song.mp3", "D:\\Rec\\Song.wav"},
        NameCase{"D:\\Rec\\", "Song", "D:\\Rec\\Song.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\a.b.c", "D:\\Rec\\a.b.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\Song.", "D:\\Rec\\Song..wav"},
        NameCase{"D:\\Rec\\", "", "D:\\Rec\\.wav"},
        NameCase{"D:\\Rec", "C:\\Music\\Song.mp3", "D:\\Rec\\Song.wav"},
        // The extension is looked for in the base name, never in the folder.
        NameCase{"D:\\My.Dir\\", "C:\\Music\\Song", "D:\\My.Dir\\Song.wav"},
        NameCase{"D:\\My.Dir", "Song", "D:\\My.Dir\\Song.wav"},
        // The base name follows the last separator of either kind, trailing ones stripped.
        NameCase{"D:\\Rec\\", "C:\\Music\\Album\\", "D:\\Rec\\Album.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\Album\\\\/", "D:\\Rec\\Album.wav"},
        NameCase{"D:\\Rec\\", "http://radio.example/live/stream.mp3", "D:\\Rec\\stream.wav"},
        NameCase{"D:\\Rec\\", "..\\..\\Windows\\evil.dll", "D:\\Rec\\evil.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\..", "D:\\Rec\\.wav"},
        NameCase{"D:\\Rec\\", "\\\\", "D:\\Rec\\.wav"},
        NameCase{"D:\\Rec\\", "\\Song.mp3", "D:\\Rec\\Song.wav"},
        // Characters a file name may not hold.
        NameCase{"D:\\Rec\\", "a?b.mp3", "D:\\Rec\\a_b.wav"},
        NameCase{"D:\\Rec\\", "x:y.mp3", "D:\\Rec\\x_y.wav"},
        NameCase{"D:\\Rec\\", "C:stream.mp3", "D:\\Rec\\C_stream.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\<>\"|*.mp3", "D:\\Rec\\_____.wav"},
        NameCase{"D:\\Rec\\", std::string("a\x01" "b\x1f" "c\t.mp3"), "D:\\Rec\\a_b_c_.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\Song.mp3:hidden", "D:\\Rec\\Song.wav"},
        NameCase{"D:\\Rec\\", "C:\\Music\\Song:hidden", "D:\\Rec\\Song_hidden.wav"},
        // Device names, in any case, with or without an extension.
        NameCase{"D:\\Rec\\", "con.mp3", "D:\\Rec\\_con.wav"},
        NameCase{"D:\\Rec\\", "C:\\x\\CON", "D:\\Rec\\_CON.wav"},
        NameCase{"D:\\Rec\\", "Prn.flac", "D:\\Rec\\_Prn.wav"},
        NameCase{"D:\\Rec\\", "aux", "D:\\Rec\\_aux.wav"},
        NameCase{"D:\\Rec\\", "nul.tar.gz", "D:\\Rec\\_nul.tar.wav"},
        NameCase{"D:\\Rec\\", "nul .mp3", "D:\\Rec\\_nul .wav"},
        NameCase{"D:\\Rec\\", "com1.mp3", "D:\\Rec\\_com1.wav"},
        NameCase{"D:\\Rec\\", "COM9", "D:\\Rec\\_COM9.wav"},
        NameCase{"D:\\Rec\\", "lpt1.ogg", "D:\\Rec\\_lpt1.wav"},
        NameCase{"D:\\Rec\\", "LPT9.x", "D:\\Rec\\_LPT9.wav"},
        NameCase{"D:\\Rec\\", "com0.mp3", "D:\\Rec\\_com0.wav"},
        NameCase{"D:\\Rec\\", "LPT0", "D:\\Rec\\_LPT0.wav"},
        // The superscript digits of code page 1252 make a device too.
        NameCase{"D:\\Rec\\", "COM\xB9.mp3", "D:\\Rec\\_COM\xB9.wav"},
        NameCase{"D:\\Rec\\", "com\xB2", "D:\\Rec\\_com\xB2.wav"},
        NameCase{"D:\\Rec\\", "LPT\xB3.ogg", "D:\\Rec\\_LPT\xB3.wav"},
        // Names that only look like devices stay as they are.
        NameCase{"D:\\Rec\\", "console.mp3", "D:\\Rec\\console.wav"},
        NameCase{"D:\\Rec\\", "com10.mp3", "D:\\Rec\\com10.wav"},
        NameCase{"D:\\Rec\\", "xcon.mp3", "D:\\Rec\\xcon.wav"},
        // Every letter counts, the first too.
        NameCase{"D:\\Rec\\", "XON.mp3", "D:\\Rec\\XON.wav"},
        NameCase{"D:\\Rec\\", "bom1.mp3", "D:\\Rec\\bom1.wav"},
        // Trailing spaces are dropped up to the name's first byte, never before it: a stem of spaces alone or
        // none at all starts its source's block, where a sanitizer sees a read before it.
        NameCase{"D:\\Rec\\", std::string(16, ' ') + ".mp3", "D:\\Rec\\                .wav"},
        NameCase{"D:\\Rec\\", ".mp3", "D:\\Rec\\.wav"},
        NameCase{"D:\\Rec\\", " .mp3", "D:\\Rec\\ .wav"},
        NameCase{"D:\\Rec\\", "lpt.mp3", "D:\\Rec\\lpt.wav"},
        NameCase{"D:\\Rec\\", "con_song.mp3", "D:\\Rec\\con_song.wav"},
        // A fourth character beside the digits makes none: the neighbours of '0', '9' and the superscripts.
        NameCase{"D:\\Rec\\", "COMA.mp3", "D:\\Rec\\COMA.wav"},
        NameCase{"D:\\Rec\\", "com:.mp3", "D:\\Rec\\com_.wav"},
        NameCase{"D:\\Rec\\", "LPT\xB1", "D:\\Rec\\LPT\xB1.wav"},
        NameCase{"D:\\Rec\\", "LPT\xB4", "D:\\Rec\\LPT\xB4.wav"},
        NameCase{"D:\\Rec\\", "COM\xB8", "D:\\Rec\\COM\xB8.wav"},
        NameCase{"D:\\Rec\\", "COM\xBA", "D:\\Rec\\COM\xBA.wav"},
        NameCase{"D:\\Rec\\", "COM\xB9\xB9", "D:\\Rec\\COM\xB9\xB9.wav"}));

// A numbered part's name, in the code page it is read in (1252 reads every byte as a character).
struct PartCase {
  const char* name;
  uint32_t codePage;
  const char* path;
  uint32_t part;
  const char* expected;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.codePage << " \"" << c.path << '"'; }

class PartNameTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartNameTest, NumberGoesBeforeTheExtensionOfTheFileName) {
  const PartCase& c = GetParam();
  test::FakePlatform codePage;
  codePage.UseCodePage(c.codePage);
  char out[kPathCapacity];
  ASSERT_TRUE(BuildPartPath(c.path, c.part, out, sizeof out));
  EXPECT_STREQ(out, c.expected);
}

// --- Double-byte code pages: the second byte of a character may be '\' or '|' ------------------------------

// Shift-JIS (932): ソ 83 5C, ン 83 93, グ 83 4F, ポ 83 7C, ッ 83 62, プ 83 76, 表 95 5C.
#define SO "\x83\x5c"
#define NGU "\x83\x93\x83\x4f"
#define PO "\x83\x7c"
#define PPU "\x83\x62\x83\x76"
#define HYO "\x95\x5c"

struct CodePageNameCase {
  uint32_t codePage;
  const char* directory;
  const char* source;
  const char* expected;
};

void PrintTo(const CodePageNameCase& c, std::ostream* os) { *os << c.codePage << " \"" << c.source << '"'; }

class CodePageNameTest : public ::testing::TestWithParam<CodePageNameCase> {};

TEST_P(CodePageNameTest, ASecondByteIsNeverASeparatorNorReplaced) {
  const CodePageNameCase& c = GetParam();
  test::FakePlatform codePage;
  codePage.UseCodePage(c.codePage);
  char out[kPathCapacity];
  ASSERT_TRUE(BuildOutputPath(c.directory, c.source, out, sizeof out));
  EXPECT_STREQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CodePageNameTest,
    ::testing::Values(
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" SO NGU ".mp3", "D:\\Rec\\" SO NGU ".wav"},
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" PO PPU ".mp3", "D:\\Rec\\" PO PPU ".wav"},
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" HYO, "D:\\Rec\\" HYO ".wav"},
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" SO, "D:\\Rec\\" SO ".wav"},
        // A folder ending in a character whose second byte is '\' still needs its separator.
        CodePageNameCase{932, "D:\\" HYO, "C:\\Music\\Song.mp3", "D:\\" HYO "\\Song.wav"},
        CodePageNameCase{932, "D:\\" HYO "\\", "C:\\Music\\Song.mp3", "D:\\" HYO "\\Song.wav"},
        // Trailing separators, the extension and forbidden characters are whole characters too.
        CodePageNameCase{932, "D:\\Rec\\", "C:\\" HYO "\\", "D:\\Rec\\" HYO ".wav"},
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" HYO "." SO, "D:\\Rec\\" HYO ".wav"},
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\" PO "|" SO "?.mp3", "D:\\Rec\\" PO "_" SO "_.wav"},
        CodePageNameCase{932, "D:\\Rec\\", "con" HYO ".mp3", "D:\\Rec\\con" HYO ".wav"},
        // Half a character (a lead byte the path ends in) is replaced: it would take the dot as its second.
        CodePageNameCase{932, "D:\\Rec\\", "C:\\Music\\Song\x83", "D:\\Rec\\Song_.wav"},
        CodePageNameCase{932, "D:\\Rec\\", "COM\x95", "D:\\Rec\\COM_.wav"},
        // Where B9, B2 or B3 leads a character, a name ending in half of one is no COM¹, LPT² or COM³.
        CodePageNameCase{936, "D:\\Rec\\", "COM\xb9", "D:\\Rec\\COM_.wav"},
        CodePageNameCase{949, "D:\\Rec\\", "LPT\xb2", "D:\\Rec\\LPT_.wav"},
        CodePageNameCase{950, "D:\\Rec\\", "COM\xb3", "D:\\Rec\\COM_.wav"},
        // The other double-byte code pages: 乗 81 5C and 亅 81 7C in 936, 功 A5 5C in 950, 가 B0 A1 in 949.
        CodePageNameCase{936, "D:\\Rec\\", "C:\\Music\\\x81\x5c.mp3", "D:\\Rec\\\x81\x5c.wav"},
        CodePageNameCase{936, "D:\\Rec\\", "C:\\Music\\\x81\x7c.mp3", "D:\\Rec\\\x81\x7c.wav"},
        CodePageNameCase{950, "D:\\Rec\\", "C:\\Music\\\xa5\x5c", "D:\\Rec\\\xa5\x5c.wav"},
        CodePageNameCase{949, "D:\\Rec\\", "C:\\Music\\\xb0\xa1\\", "D:\\Rec\\\xb0\xa1.wav"},
        // The same bytes in a single-byte code page name the file as they always did.
        CodePageNameCase{1252, "D:\\Rec\\", "C:\\Music\\" SO NGU ".mp3", "D:\\Rec\\" NGU ".wav"},
        CodePageNameCase{1252, "D:\\Rec\\", "C:\\Music\\" PO PPU ".mp3", "D:\\Rec\\\x83_" PPU ".wav"},
        CodePageNameCase{1252, "D:\\Rec\\", "C:\\Music\\" HYO, "D:\\Rec\\\x95.wav"}));

TEST(CodePageNames, AFolderEndingInHalfACharacterIsRefused) {
  test::FakePlatform codePage;
  codePage.UseCodePage(932);
  char out[kPathCapacity];
  EXPECT_FALSE(BuildOutputPath("D:\\Rec\\\x95", "Song.mp3", out, sizeof out));
  EXPECT_STREQ(out, "");
}

// Numbered parts find the extension by characters.
INSTANTIATE_TEST_SUITE_P(
    CodePages, PartNameTest,
    ::testing::Values(PartCase{"folder ending in a second byte 5C", 932, "D:\\" HYO "\\Song.wav", 2,
                               "D:\\" HYO "\\Song (2).wav"},
                      PartCase{"name of one character", 932, "D:\\Rec\\" HYO ".wav", 3, "D:\\Rec\\" HYO " (3).wav"},
                      // Read by bytes, the '\' of ソ would end the folder and hide the dot before it.
                      PartCase{"extension ending in a second byte 5C", 932, "D:\\Rec\\a." SO, 2, "D:\\Rec\\a (2)." SO},
                      // A name that starts with a character (95 95): read from its second byte, that byte would take
                      // the dot as its own second one.
                      PartCase{"name starting with a character", 932, "\x95\x95.wav", 2, "\x95\x95 (2).wav"}),
    test::NameOfCase());

#undef SO
#undef NGU
#undef PO
#undef PPU
#undef HYO

TEST(OutputNameLimits, APathThatDoesNotFitIsRefusedNotCut) {
  // Folder of 2000 bytes (trailing backslash included); name + ".wav" + terminator must fit the rest.
  const std::string folder = "D:\\" + std::string(1996, 'f') + "\\";
  ASSERT_EQ(folder.size(), 2000u);
  char out[kPathCapacity];

  const std::string fits(43, 'n');  // 2000 + 43 + 4 + 1 = 2048
  ASSERT_TRUE(BuildOutputPath(folder.c_str(), fits.c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), 2047u);
  EXPECT_EQ(std::string(out), folder + fits + ".wav");

  const std::string tooLong(44, 'n');
  EXPECT_FALSE(BuildOutputPath(folder.c_str(), tooLong.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");

  // The added backslash and a device name's '_' count too.
  const std::string bare = folder.substr(0, folder.size() - 1);
  EXPECT_TRUE(BuildOutputPath(bare.c_str(), fits.c_str(), out, sizeof out));
  EXPECT_FALSE(BuildOutputPath(bare.c_str(), tooLong.c_str(), out, sizeof out));
  const std::string folder1999 = folder.substr(0, 1998) + "\\";  // 1999 bytes
  EXPECT_TRUE(BuildOutputPath(folder1999.c_str(), "con", out, 1999 + 1 + 3 + 4 + 1));
  EXPECT_FALSE(BuildOutputPath(folder1999.c_str(), "con", out, 1999 + 1 + 3 + 4));
}

TEST(OutputNameLimits, NoFolderMeansNoName) {
  char out[kPathCapacity];
  EXPECT_FALSE(BuildOutputPath("", "C:\\Music\\Song.mp3", out, sizeof out));
  char one[1] = {'x'};
  EXPECT_FALSE(BuildOutputPath("D:\\Rec\\", "Song", one, sizeof one));
  EXPECT_EQ(one[0], '\0') << "a refused name is left empty, even with room for the terminator alone";
}

INSTANTIATE_TEST_SUITE_P(
    Names, PartNameTest,
    ::testing::Values(PartCase{"second part", 1252, "D:\\Rec\\Song.wav", 2, "D:\\Rec\\Song (2).wav"},
                      PartCase{"two digits", 1252, "D:\\Rec\\Song.wav", 13, "D:\\Rec\\Song (13).wav"},
                      PartCase{"dotted folder", 1252, "D:\\My.Dir\\Song.wav", 3, "D:\\My.Dir\\Song (3).wav"},
                      PartCase{"two dots", 1252, "D:\\Rec\\a.b.wav", 2, "D:\\Rec\\a.b (2).wav"},
                      PartCase{"nothing before the dot", 1252, "D:\\Rec\\.wav", 2, "D:\\Rec\\ (2).wav"},
                      // No folder: the dot of the extension is the name's first byte.
                      PartCase{"no folder", 1252, ".wav", 2, " (2).wav"}),
    test::NameOfCase());

TEST(OutputNameParts, ANameThatDoesNotFitIsRefusedAndLeftEmpty) {
  char small[20];
  EXPECT_TRUE(BuildPartPath("D:\\Rec\\Song.wav", 2, small, 20));  // 19 characters and the terminator
  EXPECT_FALSE(BuildPartPath("D:\\Rec\\Song.wav", 2, small, 19));
  EXPECT_STREQ(small, "");
  char one[1] = {'x'};
  EXPECT_FALSE(BuildPartPath("D:\\Rec\\Song.wav", 2, one, sizeof one));
  EXPECT_EQ(one[0], '\0') << "a refused name is left empty, even with room for the terminator alone";
}

TEST(OutputNameParts, CopiesTheNameUpToItsTerminatorAndNoFurther) {
  // What lies after the terminator, in the name given and in the room left over, stays where it was.
  const char given[] = "D:\\Rec\\Song.wav\0after";
  char out[kPathCapacity];
  std::memset(out, '#', sizeof out);
  ASSERT_TRUE(BuildPartPath(given, 2, out, sizeof out));
  EXPECT_STREQ(out, "D:\\Rec\\Song (2).wav");
  EXPECT_EQ(out[std::strlen(out) + 1], '#');
}

// --- Random sources never leave the folder ---------------------------------------------------------------

bool IsDevice(std::string stem) {
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

TEST(OutputNameFuzz, RandomSourcesNeverLeaveTheTargetFolder) {
  const char* const folders[] = {"D:\\Rec\\", "D:\\Rec", "D:\\My.Dir\\", "\\\\server\\share\\out\\", "E:\\"};
  // Pieces that matter to a path, and some that do not.
  const char* const pieces[] = {"\\", "/", ":", ".", "..", "*", "?", "<", ">", "|", "\"", " ", "\x01", "\x1f",
                                "con", "COM1", "lpt9", "nul", "a", "Song", "mp3", "$DATA", "::", "\xe9", "~1"};
  std::mt19937 random(20261222);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) source += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    std::string folder = folders[random() % (sizeof folders / sizeof folders[0])];
    char out[kPathCapacity];
    ASSERT_TRUE(BuildOutputPath(folder.c_str(), source.c_str(), out, sizeof out)) << source;
    if (folder.back() != '\\') folder += '\\';
    const std::string path = out;
    ASSERT_EQ(path.compare(0, folder.size(), folder), 0) << source;
    const std::string name = path.substr(folder.size());
    SCOPED_TRACE("source \"" + source + "\" gave \"" + path + "\"");
    ASSERT_GE(name.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 4), ".wav");
    for (char c : name) {
      const unsigned char u = static_cast<unsigned char>(c);
      ASSERT_TRUE(u >= 32 && std::strchr("<>:\"/\\|?*", c) == nullptr) << "character " << int{u};
    }
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
    EXPECT_FALSE(IsDevice(name.substr(0, name.find('.')))) << name;
  }
}

}  // namespace
}  // namespace ww
