// Profile strings as the plug-in uses them: one key of one section, read with a default and a capacity,
// written so that everything else in the file survives. Runs against the build's own backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace ww::platform {
namespace {

// Exercises the backend's reading and writing of one INI key on real files, each test in a
// temporary folder of its own. Results are checked in two ways: by reading the key back through
// the backend, and by taking the file's raw text apart with the small helpers below. The second
// way is needed because a read can look right while the file holds a doubled key or section. The
// backend gets paths built from PluginPath(), while the raw writer uses NativePath().
constexpr char kSection[] = "WaveWriterOutput";
constexpr char kKey[] = "TargetDirectory";

// Binary mode keeps the \r\n and bare \n of the cases exactly as written. The stream is closed on
// return, so the backend then finds the complete file.
void WriteRaw(const test::TempDir& folder, const std::string& name, const std::string& content) {
  std::ofstream out(folder.NativePath(name), std::ios::binary);
  out << content;
}

// Returns the bytes unchanged, line breaks included, so that the helpers see what is really in the
// file.
std::string ReadRaw(const test::TempDir& folder, const std::string& name) {
  const std::vector<uint8_t> bytes = folder.Read(name);
  return std::string(bytes.begin(), bytes.end());
}

// The file's lines without their breaks and surrounding blanks; blank lines left out.
std::vector<std::string> TrimmedLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Uses <= so that empty content and a final break are handled by one last empty pass. For "a\n"
  // the starts are 0 and 2, then 3 ends the loop.
  while (start <= content.size()) {
    size_t end = content.find('\n', start);
    // A last line without a break ends at the end of the content; `end + 1` then goes past the
    // size and stops the loop.
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    const size_t first = line.find_first_not_of(" \t\r");
    // A line of blanks alone finds nothing and is skipped. The \r in the set also removes the
    // first half of a \r\n break.
    if (first != std::string::npos) {
      const size_t last = line.find_last_not_of(" \t\r");
      lines.push_back(line.substr(first, last - first + 1));
    }
    start = end + 1;
  }
  return lines;
}

// Takes a copy to change. The characters go through unsigned char because std::tolower is
// undefined for negative values other than EOF.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lines of the file that are the key `key` (any case), whatever their value.
size_t CountKeyLines(const std::string& content, const std::string& key) {
  // Sections are ignored: the same key in two sections counts twice. A commented-out key does not
  // count, as its name still begins with the semicolon.
  size_t count = 0;
  for (const std::string& line : TrimmedLines(content)) {
    // The first equals sign ends the name, so a value such as a=b does not disturb it.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    // Drops blanks between the name and the equals sign. If nothing but blanks is there, npos + 1
    // wraps to 0 and the name is emptied.
    name.erase(name.find_last_not_of(" \t") + 1);
    if (Lower(name) == Lower(key)) ++count;
  }
  return count;
}

// Compares whole trimmed lines without regard to case, so [waveWRITERoutput] counts as
// [WaveWriterOutput].
size_t CountLine(const std::string& content, const std::string& wanted) {
  const std::vector<std::string> lines = TrimmedLines(content);
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) { return Lower(line) == Lower(wanted); }));
}

// One row of the read table. `capacity` includes the terminating null, `fallback` may be null, and
// `expected` gives both the text and, by its length, the return value.
struct ReadCase {
  const char* name;
  const char* content;  // nullptr: the file does not exist
  const char* fallback;
  uint32_t capacity;
  const char* expected;
};

class ProfileReadTest : public ::testing::TestWithParam<ReadCase> {};

// Checks the text, the returned length without the null, and that nothing was written beyond the
// capacity.
TEST_P(ProfileReadTest, ReadsTheValueOrTheFallback) {
  const ReadCase& c = GetParam();
  test::TempDir folder;
  if (c.content != nullptr) WriteRaw(folder, "WaveWriter.ini", c.content);
  const std::string file = folder.PluginPath() + "WaveWriter.ini";

  // The 16 extra bytes hold '#', which makes out[capacity] a valid byte to inspect even when the
  // value fills the buffer.
  std::vector<char> out(c.capacity + 16, '#');
  const uint32_t copied = Backend().ReadProfileString(kSection, kKey, c.fallback, out.data(), c.capacity, file.c_str());

  EXPECT_STREQ(out.data(), c.expected);
  EXPECT_EQ(copied, std::string(c.expected).size());
  EXPECT_EQ(out[c.capacity], '#') << "wrote past the capacity";
}

// These strings live at namespace scope because the rows keep only pointers from c_str(), which
// must still be valid when the tests run. They are initialised in this order, and kLongFile needs
// kLongValue.
const std::string kLongValue(3000, 'x');
const std::string kLongFile = "[WaveWriterOutput]\r\nTargetDirectory=" + kLongValue + "\r\n";
// 2048 bytes of capacity less one for the null.
const std::string kLongCut(2047, 'x');

// Most rows use "fb" as the fallback, a text no file contains, so a value found and a fallback
// given cannot be confused. A key with an empty value counts as found and gives an empty string.
// Cutting leaves room for the null: 0123456789 with capacity 8 becomes 0123456 and returns 7, and
// the same text as a fallback with capacity 4 becomes 012.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileReadTest,
    ::testing::Values(
        ReadCase{"MissingFileGivesFallback", nullptr, "C:\\Default\\", 64, "C:\\Default\\"},
        ReadCase{"MissingFileWithoutFallbackGivesEmpty", nullptr, nullptr, 64, ""},
        ReadCase{"PlainValue", "[WaveWriterOutput]\r\nTargetDirectory=D:\\Rec\\\r\n", "fb", 64, "D:\\Rec\\"},
        ReadCase{"EmptyValueIsNotTheFallback", "[WaveWriterOutput]\r\nTargetDirectory=\r\n", "fb", 64, ""},
        ReadCase{"SectionAndKeyFoundInAnyCase", "[wAVEwRITERoUTPUT]\r\ntargetdirectory=D:\\Rec\\\r\n", "fb", 64,
                 "D:\\Rec\\"},
        ReadCase{"BlanksAroundKeyAndValueTrimmed", "[WaveWriterOutput]\r\n   TargetDirectory  =  \tD:\\My Rec\\  \r\n",
                 "fb", 64, "D:\\My Rec\\"},
        ReadCase{"QuotedValueLosesItsQuotes", "[WaveWriterOutput]\r\nTargetDirectory=\"D:\\My Rec\\\"\r\n", "fb", 64,
                 "D:\\My Rec\\"},
        ReadCase{"KeyOfAnotherSectionIsNotRead",
                 "[Other]\r\nTargetDirectory=wrong\r\n[WaveWriterOutput]\r\nSomethingElse=1\r\n", "fb", 64, "fb"},
        ReadCase{"SectionAfterOthersIsFound",
                 "[Other]\r\nTargetDirectory=wrong\r\n\r\n[WaveWriterOutput]\r\nTargetDirectory=right\r\n", "fb", 64,
                 "right"},
        ReadCase{"CommentedKeyIsNotAKey", "[WaveWriterOutput]\r\n;TargetDirectory=commented\r\n", "fb", 64, "fb"},
        ReadCase{"MissingSectionGivesFallback", "[Other]\r\nKey=1\r\n", "fb", 64, "fb"},
        ReadCase{"FileWithBareLineBreaks", "[WaveWriterOutput]\nTargetDirectory=D:\\Rec\\\n", "fb", 64, "D:\\Rec\\"},
        ReadCase{"LastLineWithoutBreak", "[WaveWriterOutput]\r\nTargetDirectory=D:\\Rec\\", "fb", 64, "D:\\Rec\\"},
        ReadCase{"ValueWithEqualsSignKeepsIt", "[WaveWriterOutput]\r\nTargetDirectory=a=b\r\n", "fb", 64, "a=b"},
        ReadCase{"ValueCutToCapacityLessOne", "[WaveWriterOutput]\r\nTargetDirectory=0123456789\r\n", "fb", 8,
                 "0123456"},
        ReadCase{"FallbackCutToCapacityLessOne", nullptr, "0123456789", 4, "012"},
        ReadCase{"ValueLongerThanThePluginsBufferCut", kLongFile.c_str(), "fb", 2048, kLongCut.c_str()},
        ReadCase{"CapacityOneGivesEmpty", "[WaveWriterOutput]\r\nTargetDirectory=D:\\Rec\\\r\n", "fb", 1, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The file is never created, so the fallback is used. Its two trailing blanks go, leaving D:\Rec
// and a returned length of 6.
TEST(ProfileRead, FallbackLosesTrailingBlanks) {
  test::TempDir folder;
  char out[64];
  const std::string file = folder.PluginPath() + "none.ini";
  EXPECT_EQ(Backend().ReadProfileString(kSection, kKey, "D:\\Rec  ", out, sizeof(out), file.c_str()), 6u);
  EXPECT_STREQ(out, "D:\\Rec");
}

// One row of the write table: the file before, the value written, and what must survive.
struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file yet
  const char* value;
  // Lines (trimmed, blank ones aside) that must still be there afterwards, each exactly once.
  std::vector<std::string> kept;
  // Other keys that must still read as before: section, key, value.
  std::vector<std::vector<std::string>> otherKeys;
};

class ProfileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Writes the key once, reads it back, then looks at the raw file for doubled or lost lines.
TEST_P(ProfileWriteTest, ReplacesOrAddsTheKeyAndKeepsTheRest) {
  const WriteCase& c = GetParam();
  test::TempDir folder;
  if (c.before != nullptr) WriteRaw(folder, "WaveWriter.ini", c.before);
  const std::string file = folder.PluginPath() + "WaveWriter.ini";

  ASSERT_TRUE(Backend().WriteProfileString(kSection, kKey, c.value, file.c_str()));

  char out[256];
  // The fallback differs from each value written. In the row with the empty value, a key that was
  // not written would give length 2 instead of 0.
  EXPECT_EQ(Backend().ReadProfileString(kSection, kKey, "fb", out, sizeof(out), file.c_str()),
            std::string(c.value).size());
  EXPECT_STREQ(out, c.value);
  const std::string after = ReadRaw(folder, "WaveWriter.ini");
  // Two key lines would mean the new value was added beside the old one, which the read above may
  // not notice.
  EXPECT_EQ(CountKeyLines(after, kKey), 1u) << after;
  // Also holds when the header was there in another case: the existing section must be used, not a
  // second one added.
  EXPECT_EQ(CountLine(after, std::string("[") + kSection + "]"), 1u) << after;
  for (const std::string& line : c.kept) EXPECT_EQ(CountLine(after, line), 1u) << line << " in\n" << after;
  // Each entry is section, key and value. The fallback "gone" shows up if the write dropped the
  // key or moved it to another section.
  for (const auto& other : c.otherKeys) {
    EXPECT_EQ(Backend().ReadProfileString(other[0].c_str(), other[1].c_str(), "gone", out, sizeof(out),
                                          file.c_str()),
              other[2].size());
    EXPECT_EQ(out, other[2]) << other[0] << "/" << other[1];
  }
}

// In AddsKeyToTheExistingSection the key must go in before [Later]; at the end of the file it
// would belong to that section and read back as "fb". In AddsSectionToAFileWithoutIt the file ends
// without a break, so the new header needs a line of its own or Volume=80 would no longer be one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWriteTest,
    ::testing::Values(
        WriteCase{"CreatesMissingFile", nullptr, "D:\\Rec\\", {}, {}},
        WriteCase{"EmptyValueIsWritten", nullptr, "", {}, {}},
        WriteCase{"ReplacesExistingValue",
                  "[WaveWriterOutput]\r\nTargetDirectory=D:\\Old\\\r\n",
                  "E:\\New\\",
                  {},
                  {}},
        WriteCase{"ReplacesKeyWrittenInAnotherCase",
                  "[waveWRITERoutput]\r\ntargetDIRECTORY=D:\\Old\\\r\n",
                  "E:\\New\\",
                  {},
                  {}},
        WriteCase{"KeepsOtherSectionsKeysAndComments",
                  "; settings of the player\r\n[Player]\r\nVolume=80\r\n\r\n[WaveWriterOutput]\r\n"
                  "; where the files go\r\nTargetDirectory=D:\\Old\\\r\nOther=kept\r\n\r\n[Later]\r\nX=1\r\n",
                  "E:\\New\\",
                  {"; settings of the player", "[Player]", "; where the files go", "[Later]"},
                  {{"Player", "Volume", "80"}, {"WaveWriterOutput", "Other", "kept"}, {"Later", "X", "1"}}},
        WriteCase{"AddsKeyToTheExistingSection",
                  "[WaveWriterOutput]\r\nOther=kept\r\n\r\n[Later]\r\nX=1\r\n",
                  "E:\\New\\",
                  {"[Later]"},
                  {{"WaveWriterOutput", "Other", "kept"}, {"Later", "X", "1"}}},
        WriteCase{"AddsSectionToAFileWithoutIt",
                  "[Player]\r\nVolume=80",
                  "E:\\New\\",
                  {"[Player]", "Volume=80"},
                  {{"Player", "Volume", "80"}}}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// Both sections end up with the key, each with its own value, so a search that ignored sections
// would fail here.
TEST(ProfileWrite, TheSameKeyInAnotherSectionIsLeftAlone) {
  test::TempDir folder;
  WriteRaw(folder, "WaveWriter.ini", "[Other]\r\nTargetDirectory=theirs\r\n");
  const std::string file = folder.PluginPath() + "WaveWriter.ini";
  ASSERT_TRUE(Backend().WriteProfileString(kSection, kKey, "mine", file.c_str()));

  char out[32];
  Backend().ReadProfileString("Other", kKey, "gone", out, sizeof(out), file.c_str());
  EXPECT_STREQ(out, "theirs");
  Backend().ReadProfileString(kSection, kKey, "gone", out, sizeof(out), file.c_str());
  EXPECT_STREQ(out, "mine");
  const std::string after = ReadRaw(folder, "WaveWriter.ini");
  // Two lines are right here, one for each section, since the count does not look at sections.
  EXPECT_EQ(CountKeyLines(after, kKey), 2u) << after;
  EXPECT_EQ(CountLine(after, "[Other]"), 1u) << after;
}

// The write must not create the missing folder or leave a file elsewhere, so the temporary folder
// stays empty.
TEST(ProfileWrite, FailsWhenTheFolderIsMissing) {
  test::TempDir folder;
  const std::string file = folder.PluginPath() + "missing\\WaveWriter.ini";
  EXPECT_FALSE(Backend().WriteProfileString(kSection, kKey, "D:\\Rec\\", file.c_str()));
  EXPECT_TRUE(folder.List().empty());
}

TEST(ProfileWrite, WritesOfTwoThreadsAtOnceLoseNothing) {
  test::TempDir folder;
  const std::string file = folder.PluginPath() + "WaveWriter.ini";
  constexpr int kRounds = 300;
  std::atomic<int> ready{0};
  // Each write reads the file and writes it back whole; two of them interleaved would drop the other's key.
  auto writer = [&](const char* key) {
    // Each thread reports in and spins until the other has too, so that their writes really
    // overlap.
    ++ready;
    while (ready.load() < 2) std::this_thread::yield();
    int lost = 0;
    for (int i = 0; i < kRounds; ++i) {
      const std::string value = std::to_string(i);
      EXPECT_TRUE(Backend().WriteProfileString(kSection, key, value.c_str(), file.c_str()));
      // Only this thread writes this key, so it must read back what it just wrote.
      char out[32];
      Backend().ReadProfileString(kSection, key, "lost", out, sizeof(out), file.c_str());
      // Losses are counted and checked once at the end, which gives one message per key rather
      // than up to 300.
      if (value != out) ++lost;
    }
    EXPECT_EQ(lost, 0) << key;
  };
  std::thread first(writer, "First");
  std::thread second(writer, "Second");
  first.join();
  second.join();
  // The last read-back of one thread says nothing about later writes by the other. With both
  // joined, each key must still hold its final value, 299.
  for (const char* key : {"First", "Second"}) {
    char out[32];
    Backend().ReadProfileString(kSection, key, "lost", out, sizeof(out), file.c_str());
    EXPECT_EQ(std::string(out), std::to_string(kRounds - 1)) << key;
  }
}

}  // namespace
}  // namespace ww::platform
