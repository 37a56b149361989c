#include "engine/run_names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/stream_queue.h"
#include "support/fake_platform.h"

namespace ww {
namespace {

struct RunNamesCase {
  const char* name;
  std::vector<const char*> written;  // what the run has written, in order
  const char* wanted;
  const char* expected;
};

// As the file layer remembers a name: room first, then the name.
void Remember(RunNames& names, const char* path) {
  ASSERT_TRUE(names.Reserve());
  names.Add(path);
}

void PrintTo(const RunNamesCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RunNamesTest : public ::testing::TestWithParam<RunNamesCase> {};

TEST_P(RunNamesTest, PicksTheNameOrTheLowestNumberThisRunHasNotWritten) {
  const RunNamesCase& c = GetParam();
  RunNames names;
  for (const char* path : c.written) Remember(names, path);
  char out[kPathCapacity];
  ASSERT_TRUE(names.Pick(c.wanted, out, sizeof out));
  EXPECT_STREQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RunNamesTest,
    ::testing::Values(
        RunNamesCase{"NothingWrittenYet", {}, "D:\\Rec\\Track01.wav", "D:\\Rec\\Track01.wav"},
        RunNamesCase{"OtherNamesDoNotCount", {"D:\\Rec\\Track02.wav", "D:\\Other\\Track01.wav"},
                     "D:\\Rec\\Track01.wav", "D:\\Rec\\Track01.wav"},
        RunNamesCase{"SecondOfOneName", {"D:\\Rec\\Track01.wav"}, "D:\\Rec\\Track01.wav", "D:\\Rec\\Track01 (2).wav"},
        RunNamesCase{"ThirdOfOneName",
                     {"D:\\Rec\\Track01.wav", "D:\\Rec\\Track01 (2).wav"},
                     "D:\\Rec\\Track01.wav",
                     "D:\\Rec\\Track01 (3).wav"},
        // Windows takes these for one name; the number keeps the case this stream asked for.
        RunNamesCase{"LettersInAnotherCase", {"D:\\Rec\\Track01.wav"}, "d:\\REC\\TRACK01.WAV",
                     "d:\\REC\\TRACK01 (2).WAV"},
        RunNamesCase{"WesternLettersInAnotherCase", {"D:\\Rec\\Caf\xE9.wav"}, "D:\\Rec\\CAF\xC9.wav",
                     "D:\\Rec\\CAF\xC9 (2).wav"},
        // A number that an earlier stream's own name already took is skipped; a gap below is filled.
        RunNamesCase{"NumberTakenByAnotherSource",
                     {"D:\\Rec\\Track01.wav", "D:\\Rec\\Track01 (2).wav", "D:\\Rec\\Track01 (4).wav"},
                     "D:\\Rec\\Track01.wav",
                     "D:\\Rec\\Track01 (3).wav"},
        RunNamesCase{"NumberedNameItselfTaken", {"D:\\Rec\\Song (2).wav"}, "D:\\Rec\\Song (2).wav",
                     "D:\\Rec\\Song (2) (2).wav"}),
    [](const ::testing::TestParamInfo<RunNamesCase>& info) { return std::string(info.param.name); });

TEST(RunNames, ManyStreamsOfOneNameGetEveryNumberInTurn) {
  RunNames names;
  char out[kPathCapacity];
  for (uint32_t n = 1; n <= 10000; ++n) {
    ASSERT_TRUE(names.Pick("D:\\Rec\\01.wav", out, sizeof out));
    const std::string expected = n == 1 ? "D:\\Rec\\01.wav" : "D:\\Rec\\01 (" + std::to_string(n) + ").wav";
    ASSERT_EQ(out, expected);
    Remember(names, out);
  }
  // A name the run then meets on its own is still known.
  EXPECT_TRUE(names.Has("D:\\REC\\01 (5000).WAV"));
  EXPECT_FALSE(names.Has("D:\\Rec\\01 (10001).wav"));
}

TEST(RunNames, PickingAloneTakesNoName) {
  RunNames names;
  char out[kPathCapacity];
  Remember(names, "D:\\Rec\\A.wav");
  // A file that could not be created was never written: the next stream may have its name.
  ASSERT_TRUE(names.Pick("D:\\Rec\\A.wav", out, sizeof out));
  EXPECT_STREQ(out, "D:\\Rec\\A (2).wav");
  ASSERT_TRUE(names.Pick("D:\\Rec\\A.wav", out, sizeof out));
  EXPECT_STREQ(out, "D:\\Rec\\A (2).wav");
}

TEST(RunNames, ANameThatDoesNotFitIsRefused) {
  RunNames names;
  char small[20];
  EXPECT_TRUE(names.Pick("D:\\Rec\\Song (2).wav", small, 20));  // 19 characters and the terminator
  EXPECT_FALSE(names.Pick("D:\\Rec\\Song (22).wav", small, 20));
  // A caller that goes on with a refused name must find none, not the one picked before.
  EXPECT_STREQ(small, "");
  Remember(names, "D:\\Rec\\Song.wav");
  EXPECT_TRUE(names.Pick("D:\\Rec\\Song.wav", small, 20));
  EXPECT_STREQ(small, "D:\\Rec\\Song (2).wav");
  EXPECT_FALSE(names.Pick("D:\\Rec\\Song.wav", small, 19)) << "the numbered name does not fit";
  EXPECT_STREQ(small, "");
  char one[1] = {'x'};
  EXPECT_FALSE(names.Pick("x", one, sizeof one)) << "room for the terminator alone";
  EXPECT_EQ(one[0], '\0');
}

TEST(RunNamesFold, CaseOfLettersAloneMakesNoDifference) {
  EXPECT_EQ(FoldedNameHash("D:\\Rec\\Track01.wav"), FoldedNameHash("d:\\rec\\TRACK01.WAV"));
  EXPECT_EQ(FoldedNameHash("\xE0\xFE\x9A\xFF"), FoldedNameHash("\xC0\xDE\x8A\x9F"));
  EXPECT_NE(FoldedNameHash("Track01.wav"), FoldedNameHash("Track02.wav"));
  EXPECT_NE(FoldedNameHash("a_b.wav"), FoldedNameHash("a\x7F" "b.wav")) << "only letters fold";
  EXPECT_NE(FoldedNameHash("\xF7"), FoldedNameHash("\xD7")) << "the division sign is no letter";
  EXPECT_NE(FoldedNameHash(""), FoldedNameHash(" "));
}

// Which single bytes fold, at the ends of each range: a byte folded that Windows keeps apart would give a
// stream a number it does not need; one left unfolded would let a stream replace another of the run.
struct FoldCase {
  const char* name;
  const char* one;
  const char* other;
  bool sameName;
  uint32_t codePage = 1252;
};

void PrintTo(const FoldCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RunNamesFoldTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(RunNamesFoldTest, FoldsTheLettersOfTheWesternCodePageAndNothingElse) {
  const FoldCase& c = GetParam();
  test::FakePlatform codePage;
  codePage.UseCodePage(c.codePage);
  if (c.sameName) {
    EXPECT_EQ(FoldedNameHash(c.one), FoldedNameHash(c.other));
  } else {
    EXPECT_NE(FoldedNameHash(c.one), FoldedNameHash(c.other));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, RunNamesFoldTest,
    ::testing::Values(FoldCase{"FirstAsciiLetter", "a", "A", true}, FoldCase{"LastAsciiLetter", "z", "Z", true},
                      FoldCase{"GraveAccentBeforeTheLetters", "`", "@", false},
                      FoldCase{"BraceAfterTheLetters", "{", "[", false},
                      FoldCase{"AGraveFirstOfTheWesternRange", "\xE0", "\xC0", true},
                      FoldCase{"SharpSBeforeTheWesternRange", "\xDF", "\xBF", false},
                      FoldCase{"ThornLastOfTheWesternRange", "\xFE", "\xDE", true},
                      FoldCase{"UpperCaseAGraveStaysAsItIs", "\xC0", "\xA0", false},
                      FoldCase{"SCaron", "\x9A", "\x8A", true}, FoldCase{"OE", "\x9C", "\x8C", true},
                      FoldCase{"ZCaron", "\x9E", "\x8E", true}, FoldCase{"YDiaeresis", "\xFF", "\x9F", true},
                      FoldCase{"ByteBeforeSCaron", "\x99", "\x89", false},
                      FoldCase{"ClosingQuoteBetweenThePairs", "\x9B", "\x8B", false},
                      FoldCase{"UnusedByteBetweenThePairs", "\x9D", "\x8D", false},
                      FoldCase{"UpperCaseYDiaeresisStaysAsItIs", "\x9F", "\x8F", false},
                      // After a double-byte character the walk is back on single bytes.
                      FoldCase{"LetterAfterADoubleByteCharacter", "\x83\x41z", "\x83\x41Z", true, 932},
                      FoldCase{"OtherLetterAfterADoubleByteCharacter", "\x83\x41y", "\x83\x41z", false, 932},
                      FoldCase{"SecondByteOfADoubleByteCharacter", "\x83\x61", "\x83\x41", false, 932},
                      // E0 starts a character in 932, where C0 is a katakana of its own.
                      FoldCase{"LeadByteOfADoubleByteCharacter", "\xE0\x40", "\xC0\x40", false, 932}),
    [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

// In a double-byte code page the second byte of a character may be a letter's byte ("\x83\x61" and
// "\x83\x41" are two katakana in 932): Windows does not fold it, so neither name may take the other's
// number. The same bytes in the western code page are a letter pair, and fold.
struct SecondByteCase {
  const char* name;
  uint32_t codePage;
  const char* expected;
};

void PrintTo(const SecondByteCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RunNamesSecondBytes : public ::testing::TestWithParam<SecondByteCase> {};

TEST_P(RunNamesSecondBytes, OfDoubleByteCharactersKeepTheirCase) {
  const SecondByteCase& c = GetParam();
  test::FakePlatform codePage;
  codePage.UseCodePage(c.codePage);
  RunNames names;
  Remember(names, "D:\\Rec\\\x83\x61.wav");
  char out[kPathCapacity];
  ASSERT_TRUE(names.Pick("D:\\Rec\\\x83\x41.wav", out, sizeof out));
  EXPECT_STREQ(out, c.expected);
  EXPECT_EQ(FoldedNameHash("a\x83\x61"), FoldedNameHash("A\x83\x61")) << "single-byte letters still fold";
}

INSTANTIATE_TEST_SUITE_P(CodePages, RunNamesSecondBytes,
                         ::testing::Values(SecondByteCase{"Japanese", 932, "D:\\Rec\\\x83\x41.wav"},
                                           SecondByteCase{"Western", 1252, "D:\\Rec\\\x83\x41 (2).wav"}),
                         [](const ::testing::TestParamInfo<SecondByteCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ww
