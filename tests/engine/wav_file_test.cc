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
  ASSERT_EQ(wav.OpenWaveFile("D:\\Rec\\x.wav", c.rate, c.channels, c.bits), OUTPUT_OK);
  const std::vector<uint8_t> audio = test::PatternBytes(1, 0, c.audioBytes);
  if (c.audioBytes != 0) {
    ASSERT_EQ(wav.WriteAudio(audio.data(), c.audioBytes), OUTPUT_OK);
  }
  if (c.finalise) {
    ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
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
      {0xFFFFFFFFu, 44100, 2, 16, 24347887},        // needs more than 32 bits in between
      {0xFFFFFFFFu, 1, 1, 8, 0xFFFFFFFFu},          // more milliseconds than 32 bits hold: stays at the top
  };
  for (const PositionCase& c : cases) {
    EXPECT_EQ(PositionMilliseconds(c.dataBytes, c.rate, c.channels, c.bits), c.milliseconds)
        << c.dataBytes << " bytes at " << c.rate << "/" << c.channels << "/" << c.bits;
    WavFile wav;
    wav.dataBytes = c.dataBytes;
    wav.sampleRate = c.rate;
    wav.channels = c.channels;
    wav.bitsPerSample = c.bits;
    uint32_t reported = 1;
    EXPECT_EQ(wav.GetPosition(&reported), OUTPUT_OK);
    EXPECT_EQ(reported, c.milliseconds);
  }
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

TEST_F(WavFileFailures, OpenWhileOpenLeavesTheOpenFileAlone) {
  ASSERT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_OK);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  EXPECT_EQ(wav.OpenWaveFile("D:\\b.wav", 8000, 1, 8), OUTPUT_FAILED);
  EXPECT_FALSE(system.HasFile("D:\\b.wav"));
  EXPECT_EQ(BytesWritten(), 10u);
  EXPECT_EQ(wav.sampleRate.load(), 44100u);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  EXPECT_EQ(system.FileBytes("D:\\a.wav").size(), 66u);
}

TEST_F(WavFileFailures, FailedCreationClearsTheCountButKeepsTheFormat) {
  ASSERT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_OK);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  EXPECT_EQ(BytesWritten(), 10u);  // the last file's count stays until the next open
  system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("b.wav")));
  EXPECT_EQ(wav.OpenWaveFile("D:\\b.wav", 8000, 1, 8), OUTPUT_FAILED);
  EXPECT_FALSE(wav.IsOpen());
  EXPECT_EQ(BytesWritten(), 0u);
  EXPECT_EQ(wav.sampleRate.load(), 44100u);
  EXPECT_EQ(wav.channels.load(), 2u);
  EXPECT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_FAILED);
  EXPECT_EQ(BytesWritten(), 0u);
  EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_FAILED);
}

TEST_F(WavFileFailures, HeaderThatCannotBeWrittenLeavesTheFileOpen) {
  system.SetFreeSpace(20);
  EXPECT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_FAILED);
  EXPECT_TRUE(wav.IsOpen());
  EXPECT_EQ(wav.sampleRate.load(), 44100u);
  system.SetFreeSpace(-1);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  // The data went where the header should have been; finalising still writes a whole header.
  ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\a.wav");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), ExpectedHeader(38, 2, 44100, 176400, 4, 16, 10));
}

TEST_F(WavFileFailures, LengthThatCannotBeReadFailsOpenAndFinalise) {
  system.AddRule(FailAlways(Call::kGetFileSize));
  EXPECT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_FAILED);
  EXPECT_TRUE(wav.IsOpen());
  EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_FAILED);
  EXPECT_TRUE(wav.IsOpen());
  system.ClearRules();
  EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  EXPECT_FALSE(wav.IsOpen());
}

TEST_F(WavFileFailures, FailedSeekKeepsTheFileForAnotherTry) {
  ASSERT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_OK);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  system.AddRule(FailAlways(Call::kSeekToStart));
  EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_FAILED);
  EXPECT_TRUE(wav.IsOpen());
  system.ClearRules();
  ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  EXPECT_EQ(system.FileBytes("D:\\a.wav"),
            [&] {
              std::vector<uint8_t> v = ExpectedHeader(48, 2, 44100, 176400, 4, 16, 10);
              v.insert(v.end(), audio.begin(), audio.end());
              return v;
            }());
}

// A finalisation that fails part way leaves the file open; whatever is written next must follow the audio
// already there, and the finalisation that succeeds later must describe all of it.
TEST(WavFileFinalisation, AudioWrittenAfterAFailedFinalisationIsAppended) {
  struct Case {
    const char* name;
    Call fault;
  };
  const Case cases[] = {
      {"header write fails", Call::kWriteFile},
      {"length read fails", Call::kGetFileSize},
      {"rewind fails", Call::kSeekToStart},
  };
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  const std::vector<uint8_t> later = test::PatternBytes(3, 0, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    ASSERT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_OK);
    ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
    system.AddRule(FailAlways(c.fault));
    EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_FAILED);
    system.ClearRules();
    ASSERT_TRUE(wav.IsOpen());
    ASSERT_EQ(wav.WriteAudio(later.data(), 7), OUTPUT_OK);
    ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
    std::vector<uint8_t> expected = ExpectedHeader(55, 2, 44100, 176400, 4, 16, 17);
    expected.insert(expected.end(), audio.begin(), audio.end());
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
  }
}

TEST_F(WavFileFailures, FullDiskCountsOnlyWhatWasWritten) {
  ASSERT_EQ(wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16), OUTPUT_OK);
  system.SetFreeSpace(15);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_OK);
  EXPECT_EQ(wav.WriteAudio(audio.data(), 10), OUTPUT_FAILED);
  EXPECT_EQ(BytesWritten(), 10u);
  ASSERT_EQ(wav.WriteAudio(audio.data(), 4), OUTPUT_OK);
  EXPECT_EQ(BytesWritten(), 14u);
  ASSERT_EQ(wav.FinalizeWaveFile(), OUTPUT_OK);
  const std::vector<uint8_t> bytes = system.FileBytes("D:\\a.wav");
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 46), ExpectedHeader(52, 2, 44100, 176400, 4, 16, 14));
}

TEST_F(WavFileFailures, FinaliseWithoutFileFails) { EXPECT_EQ(wav.FinalizeWaveFile(), OUTPUT_FAILED); }

// What a failing call leaves for the writer's report: the step, the file, and the error the system gave
// for the very call that failed, or the layer's own reason where no system call failed.
TEST(WavFileFailureReport, NamesTheStepTheFileAndTheSystemsError) {
  struct Case {
    const char* name;
    int32_t (*act)(FakePlatform&, WavFile&);
    WavStep step;
    const char* path;
    uint32_t systemError;
    const char* reason;
  };
  static const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Case cases[] = {
      {"creation refused",
       [](FakePlatform& system, WavFile& wav) {
         system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("a.wav")));
         return wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
       },
       WavStep::kCreate, "D:\\a.wav", test::InjectedCode(Call::kCreateFileForWriting), ""},
      {"length unreadable at open",
       [](FakePlatform& system, WavFile& wav) {
         system.AddRule(FailAlways(Call::kGetFileSize));
         return wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
       },
       WavStep::kSize, "D:\\a.wav", test::InjectedCode(Call::kGetFileSize), ""},
      {"no room for the header at open",
       [](FakePlatform& system, WavFile& wav) {
         system.SetFreeSpace(20);
         return wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
       },
       WavStep::kHeader, "D:\\a.wav", test::kInjectedDiskFull, ""},
      {"audio write fails",
       [](FakePlatform& system, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         system.AddRule(FailAlways(Call::kWriteFile));
         return wav.WriteAudio(data, 10);
       },
       WavStep::kWrite, "D:\\a.wav", test::InjectedCode(Call::kWriteFile), ""},
      {"disk full under the audio",
       [](FakePlatform& system, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         system.SetFreeSpace(5);
         return wav.WriteAudio(data, 10);
       },
       WavStep::kWrite, "D:\\a.wav", test::kInjectedDiskFull, ""},
      {"length unreadable at finalisation",
       [](FakePlatform& system, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         system.AddRule(FailAlways(Call::kGetFileSize));
         return wav.FinalizeWaveFile();
       },
       WavStep::kSize, "D:\\a.wav", test::InjectedCode(Call::kGetFileSize), ""},
      {"rewind fails at finalisation",
       [](FakePlatform& system, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         system.AddRule(FailAlways(Call::kSeekToStart));
         return wav.FinalizeWaveFile();
       },
       WavStep::kSeek, "D:\\a.wav", test::InjectedCode(Call::kSeekToStart), ""},
      {"final header write fails",
       [](FakePlatform& system, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         system.AddRule(FailAlways(Call::kWriteFile));
         return wav.FinalizeWaveFile();
       },
       WavStep::kHeader, "D:\\a.wav", test::InjectedCode(Call::kWriteFile), ""},
      {"open while a file is open",
       [](FakePlatform&, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         return wav.OpenWaveFile("D:\\b.wav", 44100, 2, 16);
       },
       WavStep::kCreate, "D:\\b.wav", 0, "the previous file is still open"},
      {"audio without a file", [](FakePlatform&, WavFile& wav) { return wav.WriteAudio(data, 10); }, WavStep::kWrite,
       "", 0, "no file is open"},
      {"finalisation without a file", [](FakePlatform&, WavFile& wav) { return wav.FinalizeWaveFile(); },
       WavStep::kHeader, "", 0, "no file is open"},
      {"audio past what a header can state",
       [](FakePlatform&, WavFile& wav) {
         wav.OpenWaveFile("D:\\a.wav", 44100, 2, 16);
         wav.dataBytes = kMaxDataBytes - 5;
         return wav.WriteAudio(data, 10);
       },
       WavStep::kWrite, "D:\\a.wav", 0, "the file would outgrow what its header can state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform system{test::Backing::kInMemory};
    WavFile wav;
    ASSERT_EQ(c.act(system, wav), OUTPUT_FAILED);
    const WavFailure& failure = wav.LastFailure();
    EXPECT_STREQ(WavStepName(failure.step), WavStepName(c.step));
    EXPECT_EQ(failure.path, c.path);
    EXPECT_EQ(failure.systemError, c.systemError);
    EXPECT_STREQ(failure.reason, c.reason);
  }
}

}  // namespace
}  // namespace ww
