#include "host/ansi_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "support/fake_platform.h"

namespace ww {
namespace {

// How a path ends, and where a cut may fall, judged by characters: a walk that starts out of step with the
// characters, or skips the shortest texts, takes the second byte of a character for a separator (the file
// then lands beside its folder) or keeps half a character at a cut.
struct TextCase {
  const char* name;
  uint32_t codePage;
  std::string text;
  bool endsInSeparator;
  bool endsInHalfCharacter;
  size_t lastStart;  // where the last character starts (0 for an empty text)
  size_t cutTo;      // a cut at this many bytes
  size_t cut;        // keeps this many
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class AnsiTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AnsiTextTest, EndsAndCutsOnWholeCharacters) {
  const TextCase& c = GetParam();
  test::FakePlatform codePage;
  codePage.UseCodePage(c.codePage);
  EXPECT_EQ(text::EndsWith(c.text.data(), c.text.size(), '\\'), c.endsInSeparator);
  EXPECT_EQ(text::EndsInHalfCharacter(c.text.data(), c.text.size()), c.endsInHalfCharacter);
  EXPECT_EQ(text::LastCharacterStart(c.text.data(), c.text.size()), c.lastStart);
  EXPECT_EQ(text::CutLength(c.text.data(), c.text.size(), c.cutTo), c.cut);
}

// In 932, 95 5C is one character (表), and so is 95 95; 95 alone is half of one.
INSTANTIATE_TEST_SUITE_P(
    Texts, AnsiTextTest,
    ::testing::Values(TextCase{"Empty", 1252, "", false, false, 0, 0, 0},
                      TextCase{"JustASeparator", 1252, "\\", true, false, 0, 0, 0},
                      TextCase{"OneLetter", 1252, "a", false, false, 0, 1, 1},
                      TextCase{"FolderWithSeparator", 1252, "D:\\Rec\\", true, false, 6, 6, 6},
                      TextCase{"FolderWithout", 1252, "D:\\Rec", false, false, 5, 7, 6},
                      TextCase{"WesternBytesAreSingle", 1252, "\x95\x5c", true, false, 1, 1, 1},
                      TextCase{"JustALeadByte", 932, "\x95", false, true, 0, 1, 1},
                      TextCase{"CharacterEndingInTheSeparatorByte", 932, "\x95\x5c", false, false, 0, 1, 0},
                      TextCase{"WholeCharacterKeptWhole", 932, "\x95\x5c", false, false, 0, 2, 2},
                      TextCase{"CharacterOfTwoLeadBytes", 932, "\x95\x95", false, false, 0, 1, 0},
                      TextCase{"SeparatorAfterACharacter", 932, "\x95\x5c\\", true, false, 2, 2, 2},
                      TextCase{"LeadByteAfterACharacter", 932, "\x95\x5c\x95", false, true, 2, 2, 2},
                      TextCase{"CutBeforeACharacter", 932, "a\x95\x5c", false, false, 1, 2, 1},
                      TextCase{"CutAfterACharacter", 932, "\x95\x5c" "ab", false, false, 3, 3, 3}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ww
