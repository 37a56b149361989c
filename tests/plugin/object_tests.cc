// The output object as a whole: its settings file, Initialize and Shutdown with the information block,
// the fixed answers, and destruction in every state the host may leave it in.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/status.h"
#include "plugin_fixture.h"
#include "settings_ui/settings_page.h"
#include "support/case_name.h"
#include "support/heap_in_use.h"

namespace ww::test {
namespace {

void WriteFileText(const std::string& nativePath, const std::string& text) {
  std::ofstream out(nativePath, std::ios::binary);
  out << text;
}

std::string ReadProfile(const std::string& file, const char* section, const char* key) {
  char value[256] = {};
  platform::Backend().ReadProfileString(section, key, "<missing>", value, sizeof value, file.c_str());
  return value;
}

// --- the settings file ------------------------------------------------------------------------------------

struct IniCase {
  const char* name;
  bool fileExists;
  std::string contents;  // of the settings file before construction
  std::string expectedDirectory;
  uint32_t codePage = 1252;
};

void PrintTo(const IniCase& c, std::ostream* os) { *os << c.name; }

class SettingsFileTest : public PluginTest, public ::testing::WithParamInterface<IniCase> {};

TEST_P(SettingsFileTest, ReadsTheDirectoryAtConstructionAndWritesItBackAtDestruction) {
  const IniCase& c = GetParam();
  platform.UseCodePage(c.codePage);
  if (c.fileExists) WriteFileText(settingsDir.NativePath(kIniFileName), c.contents);

  Create();
  EXPECT_EQ(std::string(Inside().IniPath()), IniPath());
  EXPECT_EQ(std::string(Inside().TargetDirectory()), c.expectedDirectory);
  Destroy();

  // Written back even when empty: the key is then there with an empty value.
  EXPECT_EQ(IniValue(), c.expectedDirectory);
  const std::vector<uint8_t> raw = settingsDir.Read(kIniFileName);
  const std::string text(raw.begin(), raw.end());
  EXPECT_NE(text.find("[WaveWriterOutput]"), std::string::npos) << text;
  EXPECT_NE(text.find("TargetDirectory="), std::string::npos) << text;
}

const std::string kLongValue(3000, 'd');
// Its 2047th byte starts a character of code page 932 (ソ, 83 5C) that the buffer has no room to finish.
const std::string kLongDoubleByteValue = std::string(kPathCapacity - 2, 'd') + "\x83\x5c" + std::string(100, 'd');

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFileTest,
    ::testing::Values(
        IniCase{"MissingFile", false, "", ""},
        IniCase{"SectionWithoutKey", true, "[WaveWriterOutput]\r\nOther=1\r\n", ""},
        IniCase{"EmptyValue", true, "[WaveWriterOutput]\r\nTargetDirectory=\r\n", ""},
        IniCase{"Value", true, "[WaveWriterOutput]\r\nTargetDirectory=D:\\Rec\\\r\n", "D:\\Rec\\"},
        IniCase{"ValueLongerThanTheBufferIsCut", true, "[WaveWriterOutput]\r\nTargetDirectory=" + kLongValue + "\r\n",
                std::string(kPathCapacity - 1, 'd')},
        IniCase{"CutNeverKeepsHalfACharacter", true,
                "[WaveWriterOutput]\r\nTargetDirectory=" + kLongDoubleByteValue + "\r\n",
                std::string(kPathCapacity - 2, 'd'), 932},
        IniCase{"SingleByteCutKeepsEveryByte", true,
                "[WaveWriterOutput]\r\nTargetDirectory=" + kLongDoubleByteValue + "\r\n",
                std::string(kPathCapacity - 2, 'd') + "\x83", 1252}),
    [](const ::testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

TEST_F(PluginTest, DestructionKeepsEveryOtherSectionAndKeyOfTheSettingsFile) {
  WriteFileText(settingsDir.NativePath(kIniFileName),
                "[Player]\r\nVolume=7\r\n[WaveWriterOutput]\r\nTargetDirectory=D:\\Old\\\r\nExtra=kept\r\n"
                "[Last]\r\nKey=value\r\n");
  Create();
  writer->SetTargetDirectory("E:\\New\\");
  Destroy();

  const std::string file = IniPath();
  EXPECT_EQ(ReadProfile(file, "Player", "Volume"), "7");
  EXPECT_EQ(ReadProfile(file, "WaveWriterOutput", "Extra"), "kept");
  EXPECT_EQ(ReadProfile(file, "Last", "Key"), "value");
  EXPECT_EQ(IniValue(), "E:\\New\\");
}

// The settings file stands in the current directory, which the system reports with its separator at a drive
// root and without one elsewhere. (A drive that does not exist: only the path is looked at.)
struct SettingsPathCase {
  const char* name;
  uint32_t codePage;
  const char* directory;
  const char* iniPath;
};

void PrintTo(const SettingsPathCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class SettingsFilePathTest : public PluginTest, public ::testing::WithParamInterface<SettingsPathCase> {};

TEST_P(SettingsFilePathTest, FollowsTheCurrentDirectoryWithOrWithoutItsSeparator) {
  const SettingsPathCase& c = GetParam();
  platform.UseCodePage(c.codePage);
  platform.currentDirectory = c.directory;
  Create();
  EXPECT_EQ(std::string(Inside().IniPath()), c.iniPath);
  Destroy();
}

INSTANTIATE_TEST_SUITE_P(
    Directories, SettingsFilePathTest,
    ::testing::Values(
        SettingsPathCase{"folder", 1252, "Q:\\Music", "Q:\\Music\\WaveWriter.ini"},
        SettingsPathCase{"folder with its separator", 1252, "Q:\\Music\\", "Q:\\Music\\WaveWriter.ini"},
        SettingsPathCase{"drive root", 1252, "Q:\\", "Q:\\WaveWriter.ini"},
        // 表 in code page 932 is 95 5C: its second byte is a backslash that ends no folder.
        SettingsPathCase{"ending in a double-byte character", 932, "Q:\\\x95\x5c", "Q:\\\x95\x5c\\WaveWriter.ini"},
        SettingsPathCase{"ending in a double-byte character and a separator", 932, "Q:\\\x95\x5c\\",
                         "Q:\\\x95\x5c\\WaveWriter.ini"},
        SettingsPathCase{"the same bytes in a western code page", 1252, "Q:\\\x95\x5c", "Q:\\\x95\x5cWaveWriter.ini"}),
    test::NameOfCase());

// A current directory so long that "\WaveWriter.ini" no longer fits a path: the setting is then neither read
// nor written, rather than from a cut name in some other folder. 2032 bytes and the separator fit exactly.
struct LongDirectoryCase {
  const char* name;
  size_t length;  // of the directory, its separator (if any) included
  bool endsInSeparator;
  bool fits;
};

void PrintTo(const LongDirectoryCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class LongCurrentDirectoryTest : public PluginTest, public ::testing::WithParamInterface<LongDirectoryCase> {};

TEST_P(LongCurrentDirectoryTest, SettingsFileOnlyWhereItsWholePathFits) {
  const LongDirectoryCase& c = GetParam();
  // A drive that does not exist: only the path is looked at.
  std::string directory = "Q:\\" + std::string(c.length - 3 - (c.endsInSeparator ? 1 : 0), 'd');
  if (c.endsInSeparator) directory += '\\';
  ASSERT_EQ(directory.size(), c.length);
  platform.currentDirectory = directory;
  Create();
  const std::string expected = c.fits ? directory + (c.endsInSeparator ? "" : "\\") + kIniFileName : "";
  EXPECT_EQ(std::string(Inside().IniPath()), expected);
  Destroy();
  EXPECT_EQ(platform.CallCount(Call::kReadProfileString), c.fits ? 1u : 0u);
  EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), c.fits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LongCurrentDirectoryTest,
    ::testing::Values(LongDirectoryCase{"SeparatorAddedFitsExactly", 2032, false, true},
                      LongDirectoryCase{"SeparatorAddedOneTooMany", 2033, false, false},
                      LongDirectoryCase{"OwnSeparatorFitsExactly", 2033, true, true},
                      LongDirectoryCase{"OwnSeparatorOneTooMany", 2034, true, false},
                      LongDirectoryCase{"LongestTheBufferHolds", 2047, false, false},
                      LongDirectoryCase{"LongerThanTheBuffer", 2048, false, false}),
    [](const ::testing::TestParamInfo<LongDirectoryCase>& info) { return std::string(info.param.name); });

TEST_F(PluginTest, UnreadableCurrentDirectoryNeitherReadsNorWritesAnySettingsFile) {
  platform.AddRule(FailAlways(Call::kGetCurrentDirectory));
  Create();
  EXPECT_STREQ(Inside().IniPath(), "");
  EXPECT_STREQ(Inside().TargetDirectory(), "");
  Destroy();
  EXPECT_EQ(platform.CallCount(Call::kReadProfileString), 0u);
  EXPECT_EQ(platform.CallCount(Call::kWriteProfileString), 0u);
}

// --- Initialize, Shutdown and the information block -------------------------------------------------------

TEST_F(PluginTest, InitializeStoresOwnerAndSourceEmptiesTheQueueAndOpensTheBlock) {
  void* const owner = reinterpret_cast<void*>(0x4242);
  Create();
  // A stream left queued by an Open whose folder browser was cancelled.
  platform.AnswerBox(platform::kIdOk);
  platform.CancelFolder();
  ASSERT_EQ(writer->Initialize(owner, &source), 0);
  ASSERT_EQ(OpenStream(7), OUTPUT_FAILED);
  ASSERT_EQ(QueueCount(), 1u);

  ASSERT_EQ(writer->Initialize(owner, &source), 0);
  EXPECT_EQ(Inside().Folder().OwnerWindow(), owner);
  EXPECT_EQ(Inside().Source(), &source);
  EXPECT_EQ(QueueCount(), 0u);
  ASSERT_NE(Inside().Information().Block(), nullptr);
  EXPECT_EQ(platform.MappingNames().back(), kInformationMappingName);
  uint32_t declared = 0;
  std::memcpy(&declared, Inside().Information().Block()->declaredSize, 4);
  EXPECT_EQ(declared, 1316u);
  // The second Initialize let go of the first block before taking it again.
  EXPECT_EQ(platform.OpenMappings(), 1);
  EXPECT_EQ(platform.OpenViews(), 1);
  EXPECT_EQ(platform.OpenEvents(), 1);

  EXPECT_EQ(writer->Shutdown(), 0);
  EXPECT_EQ(Inside().Information().Block(), nullptr);
  EXPECT_EQ(platform.OpenMappings(), 0);
  EXPECT_EQ(platform.OpenViews(), 0);
  EXPECT_EQ(platform.OpenEvents(), 0);
}

struct InitializeFailureCase {
  const char* name;
  Call fails;
};

void PrintTo(const InitializeFailureCase& c, std::ostream* os) { *os << c.name; }

class InitializeFailureTest : public PluginTest, public ::testing::WithParamInterface<InitializeFailureCase> {};

TEST_P(InitializeFailureTest, ShowsTheFatalErrorOwnedByTheHostAndReturnsFailed) {
  void* const owner = reinterpret_cast<void*>(0x5150);
  platform.AddRule(FailAlways(GetParam().fails));
  platform.AnswerBox(platform::kIdOk);  // the fatal error
  Create();
  EXPECT_EQ(writer->Initialize(owner, &source), OUTPUT_FAILED);

  const std::vector<BoxRequest> boxes = platform.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, owner);
  EXPECT_EQ(boxes[0].text, "Error opening information interface");
  EXPECT_EQ(boxes[0].caption, "Fatal Error...");
  EXPECT_EQ(boxes[0].type, platform::kMbOk | platform::kMbIconError | platform::kMbSetForeground);
  EXPECT_EQ(platform.OpenMappings(), 0);
  EXPECT_EQ(platform.OpenViews(), 0);

  // Still good for GetInfo and Release.
  PluginInfo info{};
  EXPECT_EQ(writer->GetInfo(&info), 0);
  EXPECT_STREQ(info.name, ".WAV Writer Plugin V1.4");
  EXPECT_EQ(writer->Release(), 0);
  writer = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, InitializeFailureTest,
                         ::testing::Values(InitializeFailureCase{"NoMapping", Call::kCreateNamedMapping},
                                           InitializeFailureCase{"NoView", Call::kMapView}),
                         [](const ::testing::TestParamInfo<InitializeFailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PluginTest, AMissingEventIsNoFailure) {
  platform.AddRule(FailAlways(Call::kCreateNamedEvent));
  Create();
  EXPECT_EQ(writer->Initialize(nullptr, &source), 0);
  EXPECT_TRUE(platform.Boxes().empty());
  EXPECT_TRUE(Inside().Information().IsOpen());
  EXPECT_EQ(platform.OpenEvents(), 0);
}

// --- fixed answers ----------------------------------------------------------------------------------------

TEST_F(PluginTest, GetInfoFillsNameCopyrightGuidAndTrailer) {
  Create();
  PluginInfo info;
  std::memset(&info, 0xCD, sizeof info);
  EXPECT_EQ(writer->GetInfo(&info), 0);
  EXPECT_STREQ(info.name, ".WAV Writer Plugin V1.4");
  ASSERT_NE(info.copyright, nullptr);
  EXPECT_GT(std::strlen(info.copyright), 0u);
  const uint8_t guid[16] = {0x02, 0xED, 0xCC, 0x07, 0x11, 0xC6, 0xED, 0x47,
                            0xAB, 0xC5, 0x45, 0x0D, 0xCD, 0x3B, 0x47, 0x8F};
  EXPECT_EQ(std::memcmp(&info.id, guid, sizeof guid), 0);
  EXPECT_EQ(info.trailer, 1);
}

TEST_F(PluginTest, FixedAnswersChangeNothing) {
  Ready();
  int32_t value = 77;
  EXPECT_EQ(writer->QueryValue(&value), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(writer->AcceptValue(12345), 0);
  EXPECT_EQ(writer->NoOperation(), 0);
  EXPECT_EQ(std::string(Inside().TargetDirectory()), recordings.PluginPath());
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(QueueCount(), 0u);
  EXPECT_NE(Inside().Information().Block(), nullptr);
}

TEST_F(PluginTest, NullResultPointersAreRefusedWithoutACrash) {
  Ready();
  Format format;
  const std::vector<std::pair<const char*, std::function<int32_t()>>> calls = {
      {"GetInfo", [&] { return writer->GetInfo(nullptr); }},
      {"GetConfigPage", [&] { return writer->GetConfigPage(nullptr); }},
      {"GetPosition", [&] { return writer->GetPosition(nullptr); }},
      {"GetBytesWritten", [&] { return writer->GetBytesWritten(nullptr); }},
      {"QueryValue", [&] { return writer->QueryValue(nullptr); }},
      {"IsActive", [&] { return writer->IsActive(nullptr); }},
      {"Open rate", [&] { return writer->Open(1, nullptr, &format.channels, &format.bitsPerSample); }},
      {"Open channels", [&] { return writer->Open(1, &format.sampleRate, nullptr, &format.bitsPerSample); }},
      {"Open bits", [&] { return writer->Open(1, &format.sampleRate, &format.channels, nullptr); }},
  };
  for (const auto& call : calls) EXPECT_EQ(call.second(), OUTPUT_FAILED) << call.first;
  EXPECT_TRUE(platform.Boxes().empty());
  EXPECT_EQ(QueueCount(), 0u);
}

// --- destruction ------------------------------------------------------------------------------------------

TEST_F(PluginTest, SlotZeroDestroysAndFreesOnlyWhenAsked) {
  // Without bit 0 the memory is the caller's: here a buffer that must outlive the call untouched by a free.
  alignas(WaveWriter) unsigned char storage[sizeof(WaveWriter)];
  WaveWriter* placed = new (storage) WaveWriter();
  placed->SetTargetDirectory("F:\\Placed\\");
  EXPECT_EQ(placed->DeletingDestructor(0), static_cast<void*>(storage));
  EXPECT_EQ(IniValue(), "F:\\Placed\\");

  WaveWriter* heap = new WaveWriter();
  heap->SetTargetDirectory("F:\\Heap\\");
  EXPECT_EQ(heap->DeletingDestructor(1), static_cast<void*>(heap));
  EXPECT_EQ(IniValue(), "F:\\Heap\\");
}

// The same from inside a dialog, where the destruction waits for the outer call: only the flags of the slot's
// own call say whether the memory is freed then.
TEST_F(PluginTest, SlotZeroInsideADialogWithoutTheFreeBitLeavesTheMemoryToItsOwner) {
  alignas(WaveWriter) unsigned char storage[sizeof(WaveWriter)];
  WaveWriter* placed = new (storage) WaveWriter();
  ASSERT_EQ(placed->Initialize(nullptr, &source), OUTPUT_OK);
  placed->SetTargetDirectory(recordings.PluginPath().c_str());
  writer = placed;
  Publish("C:\\Music\\inside.mp3");
  writer = nullptr;  // the fixture must not release it: it is no object of the heap
  void* returned = nullptr;
  platform.InsideNextDialog([&] { returned = placed->DeletingDestructor(0); });
  platform.AnswerBox(platform::kIdOk);
  Format format;
  EXPECT_EQ(placed->Open(1, &format.sampleRate, &format.channels, &format.bitsPerSample), OUTPUT_FAILED);
  EXPECT_EQ(returned, static_cast<void*>(storage));
  // Ended when Open returned (its setting saved then), and the storage, never the heap's, was not freed.
  EXPECT_EQ(IniValue(), recordings.PluginPath());
  EXPECT_EQ(platform.CallCount(Call::kStartThread), 0u);
}

TEST_F(PluginTest, DestructionDetachesThePageOnlyFromTheFolderOfThisObject) {
  ConfigRequest request{};
  WaveWriter* other = new WaveWriter();
  Create();
  ASSERT_EQ(writer->GetConfigPage(&request), 0);
  ASSERT_EQ(AttachedPageFolder(), &Inside().Folder());
  other->Release();
  EXPECT_EQ(AttachedPageFolder(), &Inside().Folder());
  Destroy();
  EXPECT_EQ(AttachedPageFolder(), nullptr);
  PageCallback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, nullptr);
}

// Release frees the object as well as ending it: a host that makes an output object per session (or per
// configuration look) must not pile them up.
TEST_F(PluginTest, ReleaseGivesTheObjectsMemoryBack) {
  if (HeapBytesInUse() < 0) GTEST_SKIP() << "this build cannot read what the heap holds";
  constexpr int kObjects = 100;
  // The first object's settings file and the platform's records are made once, not per object.
  Create();
  Destroy();
  const int64_t before = HeapBytesInUse();
  for (int i = 0; i < kObjects; ++i) {
    Create();
    Destroy();
  }
  const int64_t kept = HeapBytesInUse() - before;
  EXPECT_LT(kept, int64_t{kObjects} * static_cast<int64_t>(sizeof(WaveWriter)) / 10);
}

TEST_F(PluginTest, DestructionWithTheBlockStillOpenReleasesIt) {
  Create();
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  ASSERT_EQ(platform.OpenMappings(), 1);
  Destroy();
  EXPECT_EQ(platform.OpenMappings(), 0);
  EXPECT_EQ(platform.OpenViews(), 0);
  EXPECT_EQ(platform.OpenEvents(), 0);
}

TEST_F(PluginTest, DestructionWhileRecordingFinalisesTheFileAndStopsTheWriter) {
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\unfinished.mp3", 4000, &audio));

  Destroy();  // no Close, no Shutdown
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("unfinished.wav"), Format(), audio));
  EXPECT_EQ(platform.OpenMappings(), 0);
  // The run was stopped at once, as Close(1) stops it.
  const std::vector<PostedMessage> posts = platform.Posts();
  ASSERT_FALSE(posts.empty());
  EXPECT_EQ(posts.back().lParam, 1);
  EXPECT_EQ(IniValue(), recordings.PluginPath());
}

TEST_F(PluginTest, DestructionBeforeAnyDeliveryEndsTheWriter) {
  Ready();
  platform.AnswerBox(platform::kIdOk);
  platform.AnswerBox(platform::kIdOk);  // the writer's box: stopped with no file to close
  ASSERT_EQ(OpenStream(1), 0);
  Destroy();
  // Stopped with no file open: the writer reports that it had nothing to close, and no file appears.
  EXPECT_TRUE(recordings.List().empty());
  const std::vector<BoxRequest> boxes = platform.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].caption, "Wave Writer Error...");
  EXPECT_EQ(boxes[1].text, "There was an error closing the file...");
  EXPECT_EQ(boxes[1].owner, nullptr);
}

TEST_F(PluginTest, InitializeDuringARunStopsItFirst) {
  std::vector<uint8_t> audio;
  ASSERT_NO_FATAL_FAILURE(StartRecording("C:\\Music\\first.mp3", 1000, &audio));

  EXPECT_EQ(writer->Initialize(nullptr, &source), 0);
  EXPECT_EQ(Active(), 0);
  EXPECT_EQ(QueueCount(), 0u);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("first.wav"), Format(), audio));
}

TEST_F(PluginTest, AFailedFinalisationLeavesNoFileOpenForTheNextSession) {
  Ready();
  Publish("C:\\Music\\unsealed.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(1), 0);
  source.PushAudio(1, PatternBytes(1, 0, 512));
  ASSERT_TRUE(source.WaitUntilIdle());
  platform.AddRule(FailAlways(Call::kSeekToStart));
  platform.AnswerBox(platform::kIdOk);  // the closing error
  ASSERT_EQ(writer->Close(1), 0);
  ASSERT_EQ(platform.Boxes().back().text, "There was an error closing the file...");
  // Closed at once, header or not: nothing is held for the next session to trip over.
  EXPECT_FALSE(Inside().Shared().File().IsOpen());
  platform.ClearRules();

  // The next session records into its own file, not into the one left behind.
  ASSERT_EQ(writer->Initialize(nullptr, &source), 0);
  EXPECT_FALSE(Inside().Shared().File().IsOpen());
  Publish("C:\\Music\\next.mp3");
  platform.AnswerBox(platform::kIdOk);
  ASSERT_EQ(OpenStream(2), 0);
  const std::vector<uint8_t> audio = PatternBytes(2, 0, 700);
  source.PushAudio(2, audio);
  ASSERT_TRUE(source.WaitUntilIdle());
  ASSERT_EQ(writer->Close(1), 0);
  EXPECT_TRUE(IsFinalisedWav(recordings.Read("next.wav"), Format(), audio));
}

// A refused start of the writer's thread and a refused write of the settings file show no box (the host
// hears of the first from Open's 1001, and the object is going at the second): the debug line is all that
// says what failed and why.
struct RefusedWithoutABoxCase {
  const char* name;
  Call call;
};

void PrintTo(const RefusedWithoutABoxCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class RefusedWithoutABox : public PluginTest, public ::testing::WithParamInterface<RefusedWithoutABoxCase> {};

TEST_P(RefusedWithoutABox, HasItsLineInTheSystemsWords) {
  const RefusedWithoutABoxCase& c = GetParam();
  constexpr uint32_t kAccessDenied = 5;
  char described[400] = "";
  ASSERT_GT(platform.DescribeError(kAccessDenied, described, sizeof described), 0u);
  const std::string why = std::string(described) + " (system error 5)";
  FaultRule refused = FailAlways(c.call);
  refused.systemCode = kAccessDenied;
  std::string expected;
  if (c.call == Call::kStartThread) {
    Ready();
    platform.AddRule(refused);
    platform.AnswerBox(platform::kIdOk);
    EXPECT_EQ(OpenStream(1), OUTPUT_FAILED);
    expected = "WaveWriter: the writer thread could not be started: " + why;
  } else {
    Create();
    const std::string iniPath = Inside().IniPath();
    ASSERT_FALSE(iniPath.empty());
    platform.AddRule(refused);
    Destroy();
    expected = "WaveWriter: write failed for \"" + iniPath + "\": " + why;
  }
  EXPECT_EQ(platform.CallCount(c.call), 1u);
  EXPECT_TRUE(platform.Boxes().size() <= 1u) << "only the warning";
  EXPECT_EQ(platform.DebugLines(), std::vector<std::string>{expected});
}

INSTANTIATE_TEST_SUITE_P(Calls, RefusedWithoutABox,
                         ::testing::Values(RefusedWithoutABoxCase{"ThreadStart", Call::kStartThread},
                                           RefusedWithoutABoxCase{"SettingsWrite", Call::kWriteProfileString}),
                         [](const ::testing::TestParamInfo<RefusedWithoutABoxCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ww::test
