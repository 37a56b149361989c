#include "engine/wav_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "engine/wav_header.h"
#include "support/fake_platform.h"
#include "host/status.h"
#include "support/recorded_wav.h"
#include "support/scripted_source.h"

namespace ww {
namespace {

using test::Call;
using test::FailAlways;
using test::FailNth;
using test::FakePlatform;

using test::ExpectedHeader;

TEST(WavHeader, CdQualityHeaderByteForByte) {
  const uint8_t expected[kWavHeaderSize] = {
      'R', 'I', 'F', 'F', 0x26, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',
      0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00,
      0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00};
  uint8_t built[kWavHeaderSize];
  BuildWavHeader(built, 38, 44100, 2, 16, 0);
  EXPECT_EQ(std::vector<uint8_t>(built, built + kWavHeaderSize), std::vector<uint8_t>(expected, expected + 46));
}

struct HeaderCase {
  const char* name;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint32_t audioBytes;
  bool finalise;
  uint32_t fileLength;
  std::vector<uint8_t> header;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavFileHeaderTest, FileOnDiskHasTheHeaderAndTheAudioUnchanged) {
  const HeaderCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  ASSERT_TRUE(wav.OpenWaveFile("D:\\Rec\\x.wav", WavFormat{c.rate, c.channels, c.bits}).ok());
  const std::vector<uint8_t> audio = test::PatternBytes(1, 0, c.audioBytes);
  if (c.audioBytes != 0) {
    ASSERT_TRUE(wav.WriteAudio(audio.data(), c.audioBytes).ok());
  }
  if (c.finalise) {
    ASSERT_TRUE(wav.FinalizeWaveFile().ok());
    EXPECT_FALSE(wav.IsOpen());
    EXPECT_EQ(system.OpenFiles(), 0u);
  }
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\Rec\\x.wav");
  ASSERT_EQ(bytes.size(), c.fileLength);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), c.header);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), audio);
  uint32_t written = 0;
  wav.GetBytesWritten(&written);
  EXPECT_EQ(written, c.audioBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavFileHeaderTest,
    ::testing::Values(
        HeaderCase{"NoAudio", 44100, 2, 16, 0, true, 46, ExpectedHeader(38, 2, 44100, 176400, 4, 16, 0)},
        HeaderCase{"TenBytes", 44100, 2, 16, 10, true, 56, ExpectedHeader(48, 2, 44100, 176400, 4, 16, 10)},
        HeaderCase{"EightBitMono", 22050, 1, 8, 7, true, 53, ExpectedHeader(45, 1, 22050, 22050, 1, 8, 7)},
        // 12-bit samples take two whole bytes each.
        HeaderCase{"TwelveBitStereo", 48000, 2, 12, 8, true, 54, ExpectedHeader(46, 2, 48000, 192000, 4, 12, 8)},
        // One bit past a byte takes a second byte; fewer than eight bits still take a whole one.
        HeaderCase{"NineBitMono", 8000, 1, 9, 4, true, 50, ExpectedHeader(42, 1, 8000, 16000, 2, 9, 4)},
        HeaderCase{"FourBitStereo", 8000, 2, 4, 6, true, 52, ExpectedHeader(44, 2, 8000, 16000, 2, 4, 6)},
        HeaderCase{"TwentyFourBitSurround", 96000, 6, 24, 36, true, 82,
                   ExpectedHeader(74, 6, 96000, 1728000, 18, 24, 36)},
        // A recording that was never finalised still carries the provisional sizes.
        HeaderCase{"Interrupted", 44100, 2, 16, 10, false, 56, ExpectedHeader(0, 2, 44100, 176400, 4, 16, 0)}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

struct PositionCase {
  uint32_t dataBytes;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint32_t milliseconds;
};

TEST(WavPosition, MillisecondsFromBytesWithoutDrift) {
  const PositionCase cases[] = {
      {176400, 44100, 2, 16, 1000},  // one second is one second, not 1002 ms
      {176399, 44100, 2, 16, 999},
      {1234, 0, 0, 0, 0},
      {1234, 44100, 2, 0, 0},
      {250, 500, 1, 8, 500},                        // under 1000 bytes per second
      {96000, 48000, 2, 12, 500},                   // 12 bits count as 2 bytes
      {16000, 8000, 1, 9, 1000},                    // and so do 9
      {16000, 8000, 2, 4, 1000},                    // 4 bits count as a whole byte
      {0xFFFFFFFFu, 44100, 2, 16, 24347887},        // needs more than 32 bits in between
      {0xFFFFFFFFu, 1, 1, 8, 0xFFFFFFFFu},          // more milliseconds than 32 bits hold: stays at the top
  };
  for (const PositionCase& c : cases) {
    EXPECT_EQ(PositionMilliseconds(c.dataBytes, c.rate, c.channels, c.bits), c.milliseconds)
        << c.dataBytes << " bytes at " << c.rate << "/" << c.channels << "/" << c.bits;
  }
}

// The host's query reads the file's own count and format: one second of CD audio written is one second.
TEST(WavPosition, ReadsTheCountAndFormatOfTheFileBeingWritten) {
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", WavFormat{44100, 2, 16}).ok());
  const std::vector<uint8_t> second(176400, 0x11);
  ASSERT_TRUE(wav.WriteAudio(second.data(), 176400).ok());
  uint32_t reported = 1;
  EXPECT_EQ(wav.GetPosition(&reported), OUTPUT_OK);
  EXPECT_EQ(reported, 1000u);
  const WavProgress progress = wav.Progress();
  EXPECT_EQ(progress.dataBytes, 176400u);
  EXPECT_EQ(progress.format.sampleRate, 44100u);
  EXPECT_EQ(progress.format.channels, 2u);
  EXPECT_EQ(progress.format.bitsPerSample, 16u);
}

class WavFileFailures : public ::testing::Test {
 protected:
  uint32_t BytesWritten() const {
    uint32_t bytes = 0xDEAD;
    wav.GetBytesWritten(&bytes);
    return bytes;
  }
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
};

constexpr WavFormat kCd{44100, 2, 16};

TEST_F(WavFileFailures, OpenWhileOpenLeavesTheOpenFileAlone) {
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_FALSE(wav.OpenWaveFile("D:\\b.wav", WavFormat{8000, 1, 8}).ok());
  EXPECT_FALSE(system.HasFile("D:\\b.wav"));
  EXPECT_EQ(BytesWritten(), 10u);
  EXPECT_EQ(wav.Format().sampleRate, 44100u);
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  EXPECT_EQ(system.FileBytes("D:\\a.wav").size(), 66u);
}

TEST_F(WavFileFailures, FailedCreationClearsTheCountButKeepsTheFormat) {
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  EXPECT_EQ(BytesWritten(), 10u);  // the last file's count stays until the next open
  system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("b.wav")));
  EXPECT_FALSE(wav.OpenWaveFile("D:\\b.wav", WavFormat{8000, 1, 8}).ok());
  EXPECT_FALSE(wav.IsOpen());
  EXPECT_EQ(BytesWritten(), 0u);
  EXPECT_EQ(wav.Format().sampleRate, 44100u);
  EXPECT_EQ(wav.Format().channels, 2u);
  EXPECT_FALSE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_EQ(BytesWritten(), 0u);
  EXPECT_FALSE(wav.FinalizeWaveFile().ok());
}

// A file whose header did not make it to the disk would have its first audio read as the header: it is
// closed and removed at once, and nothing is recorded into it.
TEST(WavFileOpen, FileWithoutAHeaderIsRemovedAndNotRecordedInto) {
  struct Case {
    const char* name;
    void (*fault)(FakePlatform&);
    FileStep step;
  };
  const Case cases[] = {
      {"no room for the header", [](FakePlatform& system) { system.SetFreeSpace(20); }, FileStep::kHeader},
      {"header write fails", [](FakePlatform& system) { system.AddRule(FailAlways(Call::kWriteFile)); }, FileStep::kHeader},
      {"length unreadable", [](FakePlatform& system) { system.AddRule(FailAlways(Call::kGetFileSize)); }, FileStep::kSize},
  };
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    c.fault(system);
    const FileStatus status = wav.OpenWaveFile("D:\\a.wav", kCd);
    EXPECT_STREQ(FileStepName(status.step), FileStepName(c.step));
    EXPECT_FALSE(status.leftBehind);
    EXPECT_FALSE(wav.IsOpen());
    EXPECT_FALSE(system.HasFile("D:\\a.wav"));
    EXPECT_EQ(system.OpenFiles(), 0u);
    EXPECT_EQ(wav.Format().sampleRate, 44100u);  // the file was created, so its format was taken
    EXPECT_FALSE(wav.WriteAudio(audio.data(), 10).ok());
    EXPECT_FALSE(system.HasFile("D:\\a.wav"));
  }
}

// A finalisation that the system refuses (every try) still closes the file, so the next stream gets a file
// of its own; what is on disk is the audio behind the header as it was last written.
TEST(WavFileFinalisation, RefusedFinalisationClosesTheFile) {
  struct Case {
    const char* name;
    Call fault;
    FileStep step;
  };
  const Case cases[] = {
      {"header write fails", Call::kWriteFile, FileStep::kHeader},
      {"rewind fails", Call::kSeekToStart, FileStep::kSeek},
  };
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
    ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
    system.AddRule(FailAlways(c.fault));
    const FileStatus status = wav.FinalizeWaveFile();
    system.ClearRules();
    EXPECT_STREQ(FileStepName(status.step), FileStepName(c.step));
    EXPECT_FALSE(wav.IsOpen());
    EXPECT_EQ(system.OpenFiles(), 0u);
    std::vector<uint8_t> expected = ExpectedHeader(0, 2, 44100, 176400, 4, 16, 0);
    expected.insert(expected.end(), audio.begin(), audio.end());
    EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
    // The next file opens: nothing of the last one is held.
    ASSERT_TRUE(wav.OpenWaveFile("D:\\b.wav", kCd).ok());
  }
}

// A step the system refuses once is tried again: the file is finished as if nothing had happened.
TEST(WavFileFinalisation, StepRefusedOnceIsTriedAgain) {
  const Call steps[] = {Call::kSeekToStart, Call::kWriteFile};
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  for (const Call step : steps) {
    SCOPED_TRACE(test::CallName(step));
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
    ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
    system.AddRule(FailNth(step, 1));
    EXPECT_TRUE(wav.FinalizeWaveFile().ok());
    EXPECT_EQ(system.FaultHits().size(), 1u);
    std::vector<uint8_t> expected = ExpectedHeader(48, 2, 44100, 176400, 4, 16, 10);
    expected.insert(expected.end(), audio.begin(), audio.end());
    EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
  }
}

// Nothing is written after the final header, so a finish never moves back to the end: a system that refuses
// that move finishes the file in one header write, with nothing refused and nothing tried again.
TEST(WavFileFinalisation, NeedsNoMoveBackToTheEnd) {
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  system.AddRule(FailAlways(Call::kSeekToEnd));
  EXPECT_TRUE(wav.FinalizeWaveFile().ok());
  EXPECT_TRUE(system.FaultHits().empty());
  EXPECT_EQ(system.HeaderRewrites(), 1u);
  std::vector<uint8_t> expected = ExpectedHeader(48, 2, 44100, 176400, 4, 16, 10);
  expected.insert(expected.end(), audio.begin(), audio.end());
  EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
}

// A file just opened stands at its end, behind the header: its first audio needs no move there, so a system
// that refuses the move does not fail it. That holds too after a file whose move back to the end was refused
// while it recorded.
struct FirstWriteCase {
  const char* name;
  bool moveRefusedInTheLastFile;
};

void PrintTo(const FirstWriteCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileFirstWrite : public ::testing::TestWithParam<FirstWriteCase> {};

TEST_P(WavFileFirstWrite, NeedsNoMoveToTheEnd) {
  const FirstWriteCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  system.AddRule(FailAlways(Call::kSeekToEnd));
  if (c.moveRefusedInTheLastFile) {
    ASSERT_TRUE(wav.OpenWaveFile("D:\\last.wav", kCd).ok());
    ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
    ASSERT_STREQ(FileStepName(wav.RefreshHeader().step), "seek");
    ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  }
  const size_t refusedBefore = system.FaultHits().size();
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  system.ResetCallCounts();
  EXPECT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_EQ(system.CallCount(Call::kSeekToEnd), 0u);
  EXPECT_EQ(system.FaultHits().size(), refusedBefore);
  std::vector<uint8_t> expected = ExpectedHeader(0, 2, 44100, 176400, 4, 16, 0);
  expected.insert(expected.end(), audio.begin(), audio.end());
  EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
}

INSTANTIATE_TEST_SUITE_P(Opens, WavFileFirstWrite,
                         ::testing::Values(FirstWriteCase{"NewFile", false},
                                           FirstWriteCase{"AfterAFileWhoseMoveBackWasRefused", true}),
                         [](const ::testing::TestParamInfo<FirstWriteCase>& info) { return std::string(info.param.name); });

// A file without its header that cannot be removed either: the failure says it is left behind, and
// still nothing is written into it.
TEST(WavFileOpen, FileThatCannotBeRemovedIsReportedLeftBehind) {
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  system.AddRule(FailNth(Call::kWriteFile, 1));
  system.AddRule(FailNth(Call::kRemoveFile, 1));
  const FileStatus status = wav.OpenWaveFile("D:\\a.wav", kCd);
  EXPECT_STREQ(FileStepName(status.step), "header");
  EXPECT_TRUE(status.leftBehind);
  EXPECT_FALSE(wav.IsOpen());
  EXPECT_EQ(system.FileBytes("D:\\a.wav").size(), 0u);
}

TEST_F(WavFileFailures, FullDiskCountsOnlyWhatWasWritten) {
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  system.SetFreeSpace(15);
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_FALSE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_EQ(BytesWritten(), 10u);
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 4).ok());
  EXPECT_EQ(BytesWritten(), 14u);
  ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\a.wav");
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), ExpectedHeader(52, 2, 44100, 176400, 4, 16, 14));
}

TEST_F(WavFileFailures, FinaliseWithoutFileFails) { EXPECT_FALSE(wav.FinalizeWaveFile().ok()); }

// What a failing call returns for the writer's report: the step, the file, and the error the system gave
// for the very call that failed, or the layer's own reason where no system call failed.
TEST(WavFileFailureReport, NamesTheStepTheFileAndTheSystemsError) {
  struct Case {
    const char* name;
    FileStatus (*act)(FakePlatform&, WavFile&);
    FileStep step;
    const char* path;
    uint32_t systemError;
    const char* reason;
  };
  static const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Case cases[] = {
      {"creation refused",
       [](FakePlatform& system, WavFile& wav) {
         system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("a.wav")));
         return wav.OpenWaveFile("D:\\a.wav", kCd);
       },
       FileStep::kCreate, "D:\\a.wav", test::kInjectedCreateRefused, ""},
      {"length unreadable at open",
       [](FakePlatform& system, WavFile& wav) {
         system.AddRule(FailAlways(Call::kGetFileSize));
         return wav.OpenWaveFile("D:\\a.wav", kCd);
       },
       FileStep::kSize, "D:\\a.wav", test::kInjectedSizeFailed, ""},
      {"no room for the header at open",
       [](FakePlatform& system, WavFile& wav) {
         system.SetFreeSpace(20);
         return wav.OpenWaveFile("D:\\a.wav", kCd);
       },
       FileStep::kHeader, "D:\\a.wav", test::kInjectedDiskFull, ""},
      {"audio write fails",
       [](FakePlatform& system, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         system.AddRule(FailAlways(Call::kWriteFile));
         return wav.WriteAudio(data, 10);
       },
       FileStep::kWrite, "D:\\a.wav", test::kInjectedWriteFailed, ""},
      {"disk full under the audio",
       [](FakePlatform& system, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         system.SetFreeSpace(5);
         return wav.WriteAudio(data, 10);
       },
       FileStep::kWrite, "D:\\a.wav", test::kInjectedDiskFull, ""},
      {"rewind fails at finalisation",
       [](FakePlatform& system, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         system.AddRule(FailAlways(Call::kSeekToStart));
         return wav.FinalizeWaveFile();
       },
       FileStep::kSeek, "D:\\a.wav", test::kInjectedSeekFailed, ""},
      {"final header write fails",
       [](FakePlatform& system, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         system.AddRule(FailAlways(Call::kWriteFile));
         return wav.FinalizeWaveFile();
       },
       FileStep::kHeader, "D:\\a.wav", test::kInjectedWriteFailed, ""},
      {"open while a file is open",
       [](FakePlatform&, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         return wav.OpenWaveFile("D:\\b.wav", kCd);
       },
       // The file named is the one that goes on receiving the audio, not the one never tried.
       FileStep::kCreate, "D:\\a.wav", 0, "the previous file is still open, and the audio goes on into it"},
      {"cut back refused",
       [](FakePlatform& system, WavFile& wav) {
         EXPECT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
         EXPECT_TRUE(wav.WriteAudio(data, 10).ok());
         system.AddRule(FailAlways(Call::kTruncateFile));
         return wav.CutTo(8);
       },
       FileStep::kCut, "D:\\a.wav", test::InjectedCode(Call::kTruncateFile), ""},
      {"audio without a file", [](FakePlatform&, WavFile& wav) { return wav.WriteAudio(data, 10); },
       FileStep::kWrite, "", 0, "no file is open"},
      {"finalisation without a file", [](FakePlatform&, WavFile& wav) { return wav.FinalizeWaveFile(); },
       FileStep::kNoFile, "", 0, "no file is open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    const FileStatus status = c.act(system, wav);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.step, c.step) << FileStepName(status.step);
    EXPECT_STREQ(status.path, c.path);
    EXPECT_EQ(status.systemCode, c.systemError);
    EXPECT_STREQ(status.reason, c.reason);
  }
}

// A system that reports a header write done when it wrote only part of it (as a full disk may): the header
// is not there, whatever the call said.
class HeaderCuttingPlatform : public FakePlatform {
 public:
  HeaderCuttingPlatform() : FakePlatform(test::Backing::kInMemory) {}
  // The next `count` header writes put down all but the last bytes.
  void CutHeaders(int count) { cuts_ = count; }

  platform::CallResult WriteFile(platform::Handle file, const void* data, uint32_t byteCount,
                                 uint32_t* written) override {
    if (byteCount != kWavHeaderSize || cuts_ == 0) return FakePlatform::WriteFile(file, data, byteCount, written);
    --cuts_;
    return FakePlatform::WriteFile(file, data, byteCount - 6, written);
  }

 private:
  int cuts_ = 0;
};

TEST(WavFileHeaderCutShort, IsAFailureOfTheHeaderAndSaysSo) {
  struct Case {
    const char* name;
    bool recorded;  // the file is open with audio in it before the header writes are cut
    int cuts;
    FileStatus (*act)(WavFile&);
  };
  static const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Case cases[] = {
      {"at open", false, 1, [](WavFile& wav) { return wav.OpenWaveFile("D:\\a.wav", kCd); }},
      {"at finalisation, tried again", true, 2, [](WavFile& wav) { return wav.FinalizeWaveFile(); }},
      {"at a refresh", true, 1, [](WavFile& wav) { return wav.RefreshHeader(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderCuttingPlatform system;
    WavFile wav;
    if (c.recorded) {
      ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
      ASSERT_TRUE(wav.WriteAudio(data, 10).ok());
    }
    system.CutHeaders(c.cuts);
    const FileStatus status = c.act(wav);
    ASSERT_FALSE(status.ok());
    EXPECT_STREQ(FileStepName(status.step), "header");
    EXPECT_EQ(status.systemCode, 0u);
    EXPECT_STREQ(status.reason, "the system wrote only part of it");
    // A file that never got its header is not left to be taken for a recording.
    EXPECT_EQ(system.Files(), c.recorded ? std::vector<std::string>{"D:\\a.wav"} : std::vector<std::string>{});
  }
}

// The line the writer writes beside its boxes, for each kind of failure.
TEST(FailureLine, NamesTheStepTheFileAndWhy) {
  struct Case {
    const char* name;
    FileStatus status;
    const char* systemText;
    const char* line;
  };
  const auto status = [](FileStep step, const char* path, uint32_t code, const char* reason, bool behind) {
    FileStatus made;
    made.step = step;
    made.path = path;
    made.systemCode = code;
    made.reason = reason;
    made.leftBehind = behind;
    return made;
  };
  const Case cases[] = {
      {"system's words", status(FileStep::kWrite, "D:\\a.wav", 112, "", false), "There is not enough space",
       "WaveWriter: write failed for \"D:\\a.wav\": There is not enough space (system error 112)"},
      {"no words for the code", status(FileStep::kSeek, "D:\\a.wav", 9999, "", false), "",
       "WaveWriter: seek failed for \"D:\\a.wav\": system error 9999"},
      {"own reason", status(FileStep::kCreate, "D:\\b.wav", 0, "the previous file is still open", false), "",
       "WaveWriter: create failed for \"D:\\b.wav\": the previous file is still open"},
      {"left behind", status(FileStep::kHeader, "D:\\a.wav", 5, "", true), "Access is denied",
       "WaveWriter: header failed for \"D:\\a.wav\": Access is denied (system error 5); the empty file could not "
       "be removed"},
      {"no name", status(FileStep::kName, "C:\\x\\Song.mp3", 0, "", false), "",
       "WaveWriter: no file name could be made from \"C:\\x\\Song.mp3\""},
      {"no name, with why", status(FileStep::kName, "Song", 0, "no memory was left to remember the name", false), "",
       "WaveWriter: no file name could be made from \"Song\": no memory was left to remember the name"},
      // Every step by its own word, and the writer's own reason whatever words the system has at hand.
      {"size", status(FileStep::kSize, "D:\\a.wav", 6, "", false), nullptr,
       "WaveWriter: size failed for \"D:\\a.wav\": system error 6"},
      {"close", status(FileStep::kClose, "D:\\a.wav", 6, "", false), "The handle is invalid",
       "WaveWriter: close failed for \"D:\\a.wav\": The handle is invalid (system error 6)"},
      {"cut short", status(FileStep::kHeader, "D:\\a.wav", 0, "the system wrote only part of it", false),
       "Stale words", "WaveWriter: header failed for \"D:\\a.wav\": the system wrote only part of it"},
      {"lock", status(FileStep::kLock, "D:\\a.wav", 0, "the host's block could not be read", false), nullptr,
       "WaveWriter: lock failed for \"D:\\a.wav\": the host's block could not be read"},
      {"cut", status(FileStep::kCut, "D:\\a.wav", 112, "", false), "There is not enough space",
       "WaveWriter: cut failed for \"D:\\a.wav\": There is not enough space (system error 112)"},
      // No file to name: said in words, whatever file was open last.
      {"nothing to finish", status(FileStep::kNoFile, "D:\\a.wav", 0, "no file is open", false), nullptr,
       "WaveWriter: the recording ended with no file open to finish"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char line[kFailureLineCapacity];
    FormatFailureLine(c.status, c.systemText, line, sizeof line);
    EXPECT_STREQ(line, c.line);
  }
}

}  // namespace
}  // namespace ww
