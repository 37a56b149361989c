#include "engine/wav_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include "engine/wav_header.h"
#include "host/status.h"
#include "support/case_name.h"
#include "support/fake_platform.h"
#include "support/little_endian.h"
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
  const char* name;
  uint32_t dataBytes;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint32_t milliseconds;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavPositionFromBytes : public ::testing::TestWithParam<PositionCase> {};

TEST_P(WavPositionFromBytes, MillisecondsWithoutDrift) {
  const PositionCase& c = GetParam();
  EXPECT_EQ(PositionMilliseconds(c.dataBytes, c.rate, c.channels, c.bits), c.milliseconds)
      << c.dataBytes << " bytes at " << c.rate << "/" << c.channels << "/" << c.bits;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavPositionFromBytes,
    ::testing::Values(PositionCase{"one second is one second, not 1002 ms", 176400, 44100, 2, 16, 1000},
                      PositionCase{"a byte short of a second", 176399, 44100, 2, 16, 999},
                      PositionCase{"no format", 1234, 0, 0, 0, 0}, PositionCase{"no bits", 1234, 44100, 2, 0, 0},
                      PositionCase{"under 1000 bytes per second", 250, 500, 1, 8, 500},
                      PositionCase{"12 bits count as 2 bytes", 96000, 48000, 2, 12, 500},
                      PositionCase{"and so do 9", 16000, 8000, 1, 9, 1000},
                      PositionCase{"4 bits count as a whole byte", 16000, 8000, 2, 4, 1000},
                      PositionCase{"needs more than 32 bits in between", 0xFFFFFFFFu, 44100, 2, 16, 24347887},
                      PositionCase{"more milliseconds than 32 bits hold stays at the top", 0xFFFFFFFFu, 1, 1, 8,
                                   0xFFFFFFFFu}),
    test::NameOfCase());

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
struct HeaderlessCase {
  const char* name;
  void (*fault)(FakePlatform&);
  FileStep step;
};

void PrintTo(const HeaderlessCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileHeaderless : public ::testing::TestWithParam<HeaderlessCase> {};

TEST_P(WavFileHeaderless, FileIsRemovedAndNotRecordedInto) {
  const HeaderlessCase& c = GetParam();
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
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

INSTANTIATE_TEST_SUITE_P(
    Opens, WavFileHeaderless,
    ::testing::Values(HeaderlessCase{"no room for the header", [](FakePlatform& system) { system.SetFreeSpace(20); },
                                     FileStep::kHeader},
                      HeaderlessCase{"header write fails",
                                     [](FakePlatform& system) { system.AddRule(FailAlways(Call::kWriteFile)); },
                                     FileStep::kHeader},
                      HeaderlessCase{"length unreadable",
                                     [](FakePlatform& system) { system.AddRule(FailAlways(Call::kGetFileSize)); },
                                     FileStep::kSize}),
    test::NameOfCase());

// Each step of a finish, refused every time (`always`) or once. A finalisation the system refuses at every
// try still closes the file, so the next stream gets a file of its own, and what is on disk is the audio
// behind the header as it was last written; a step refused once is tried again and the file is finished as if
// nothing had happened.
struct FinishStepCase {
  const char* name;
  Call fault;
  FileStep step;  // the step a refused finish names
  bool always;
};

void PrintTo(const FinishStepCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileFinishStep : public ::testing::TestWithParam<FinishStepCase> {};

TEST_P(WavFileFinishStep, ClosesTheFileAndARefusalOnceIsTriedAgain) {
  const FinishStepCase& c = GetParam();
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  system.AddRule(c.always ? FailAlways(c.fault) : FailNth(c.fault, 1));
  const FileStatus status = wav.FinalizeWaveFile();
  system.ClearRules();
  std::vector<uint8_t> expected;
  if (c.always) {
    EXPECT_STREQ(FileStepName(status.step), FileStepName(c.step));
    expected = ExpectedHeader(0, 2, 44100, 176400, 4, 16, 0);
  } else {
    EXPECT_TRUE(status.ok()) << FileStepName(status.step);
    EXPECT_EQ(system.FaultHits().size(), 1u);
    expected = ExpectedHeader(48, 2, 44100, 176400, 4, 16, 10);
  }
  EXPECT_FALSE(wav.IsOpen());
  EXPECT_EQ(system.OpenFiles(), 0u);
  expected.insert(expected.end(), audio.begin(), audio.end());
  EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
  // The next file opens: nothing of the last one is held.
  ASSERT_TRUE(wav.OpenWaveFile("D:\\b.wav", kCd).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WavFileFinishStep,
    ::testing::Values(FinishStepCase{"header write refused", Call::kWriteFile, FileStep::kHeader, true},
                      FinishStepCase{"rewind refused", Call::kSeekToStart, FileStep::kSeek, true},
                      FinishStepCase{"header write refused once", Call::kWriteFile, FileStep::kHeader, false},
                      FinishStepCase{"rewind refused once", Call::kSeekToStart, FileStep::kSeek, false}),
    test::NameOfCase());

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

// A file just opened stands at its end, behind the header, and so does one just cut back: the next audio
// needs no move there, so a system that refuses the move does not fail it. That holds too after a file whose
// move back to the end was refused while it recorded.
enum class BeforeTheWrite { kNewFile, kAfterAFileWhoseMoveBackWasRefused, kAfterACutBack };

struct NextWriteCase {
  const char* name;
  BeforeTheWrite before;
};

void PrintTo(const NextWriteCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileNextWrite : public ::testing::TestWithParam<NextWriteCase> {};

TEST_P(WavFileNextWrite, NeedsNoMoveToTheEnd) {
  const NextWriteCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  const std::vector<uint8_t> audio = test::PatternBytes(2, 0, 10);
  std::vector<uint8_t> expected = ExpectedHeader(0, 2, 44100, 176400, 4, 16, 0);
  system.AddRule(FailAlways(Call::kSeekToEnd));
  if (c.before == BeforeTheWrite::kAfterAFileWhoseMoveBackWasRefused) {
    ASSERT_TRUE(wav.OpenWaveFile("D:\\last.wav", kCd).ok());
    ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
    ASSERT_STREQ(FileStepName(wav.RefreshHeader().step), "seek");
    ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  }
  const size_t refusedBefore = system.FaultHits().size();
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  if (c.before == BeforeTheWrite::kAfterACutBack) {
    ASSERT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
    ASSERT_TRUE(wav.CutTo(4).ok());
    expected.insert(expected.end(), audio.begin(), audio.begin() + 4);
  }
  system.ResetCallCounts();
  EXPECT_TRUE(wav.WriteAudio(audio.data(), 10).ok());
  EXPECT_EQ(system.CallCount(Call::kSeekToEnd), 0u);
  EXPECT_EQ(system.FaultHits().size(), refusedBefore);
  expected.insert(expected.end(), audio.begin(), audio.end());
  EXPECT_EQ(system.FileBytes("D:\\a.wav"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WavFileNextWrite,
    ::testing::Values(NextWriteCase{"NewFile", BeforeTheWrite::kNewFile},
                      NextWriteCase{"AfterAFileWhoseMoveBackWasRefused",
                                    BeforeTheWrite::kAfterAFileWhoseMoveBackWasRefused},
                      NextWriteCase{"AfterACutBack", BeforeTheWrite::kAfterACutBack}),
    [](const ::testing::TestParamInfo<NextWriteCase>& info) { return std::string(info.param.name); });

// A path handed in is created as it stands while it fits the file's own path buffer, and one longer is cut
// to what fits rather than written past it.
struct HandedPathCase {
  const char* name;
  size_t length;
  size_t created;
};

void PrintTo(const HandedPathCase& c, std::ostream* os) { *os << c.name; }

class WavFileHandedPath : public ::testing::TestWithParam<HandedPathCase> {};

TEST_P(WavFileHandedPath, IsCreatedWholeUpToTheBuffersCapacity) {
  const HandedPathCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  const std::string path = "D:\\" + std::string(c.length - 7, 'p') + ".wav";
  ASSERT_TRUE(wav.OpenWaveFile(path.c_str(), kCd).ok());
  EXPECT_EQ(system.CreatedPaths(), std::vector<std::string>{path.substr(0, c.created)});
  EXPECT_EQ(std::string(wav.Path()), path.substr(0, c.created));
  EXPECT_TRUE(wav.FinalizeWaveFile().ok());
}

INSTANTIATE_TEST_SUITE_P(Lengths, WavFileHandedPath,
                         ::testing::Values(HandedPathCase{"Fits", kPathCapacity - 1, kPathCapacity - 1},
                                           HandedPathCase{"OneTooLong", kPathCapacity, kPathCapacity - 1},
                                           HandedPathCase{"FarTooLong", 3 * kPathCapacity, kPathCapacity - 1}),
                         [](const ::testing::TestParamInfo<HandedPathCase>& info) { return std::string(info.param.name); });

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
// What stands before the failing call: nothing, an open file, or an open file holding ten bytes.
enum class Before { kNothing, kOpen, kOpenWithAudio };

struct ReportCase {
  const char* name;
  Before before;
  FileStatus (*act)(FakePlatform&, WavFile&);
  FileStep step;
  const char* path;
  uint32_t systemError;
  const char* reason;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

const uint8_t kTenBytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

class WavFileFailureReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(WavFileFailureReport, NamesTheStepTheFileAndTheSystemsError) {
  const ReportCase& c = GetParam();
  FakePlatform system{test::Backing::kInMemory};
  WavFile wav;
  if (c.before != Before::kNothing) {
    ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  }
  if (c.before == Before::kOpenWithAudio) {
    ASSERT_TRUE(wav.WriteAudio(kTenBytes, 10).ok());
  }
  const FileStatus status = c.act(system, wav);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.step, c.step) << FileStepName(status.step);
  EXPECT_STREQ(status.path, c.path);
  EXPECT_EQ(status.systemCode, c.systemError);
  EXPECT_STREQ(status.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WavFileFailureReport,
    ::testing::Values(ReportCase{"creation refused", Before::kNothing,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kCreateFileForWriting, test::PathContains("a.wav")));
                                   return wav.OpenWaveFile("D:\\a.wav", kCd);
                                 },
                                 FileStep::kCreate, "D:\\a.wav", test::kInjectedCreateRefused, ""},
                      ReportCase{"length unreadable at open", Before::kNothing,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kGetFileSize));
                                   return wav.OpenWaveFile("D:\\a.wav", kCd);
                                 },
                                 FileStep::kSize, "D:\\a.wav", test::kInjectedSizeFailed, ""},
                      ReportCase{"no room for the header at open", Before::kNothing,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.SetFreeSpace(20);
                                   return wav.OpenWaveFile("D:\\a.wav", kCd);
                                 },
                                 FileStep::kHeader, "D:\\a.wav", test::kInjectedDiskFull, ""},
                      ReportCase{"audio write fails", Before::kOpen,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kWriteFile));
                                   return wav.WriteAudio(kTenBytes, 10);
                                 },
                                 FileStep::kWrite, "D:\\a.wav", test::kInjectedWriteFailed, ""},
                      ReportCase{"disk full under the audio", Before::kOpen,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.SetFreeSpace(5);
                                   return wav.WriteAudio(kTenBytes, 10);
                                 },
                                 FileStep::kWrite, "D:\\a.wav", test::kInjectedDiskFull, ""},
                      ReportCase{"rewind fails at finalisation", Before::kOpen,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kSeekToStart));
                                   return wav.FinalizeWaveFile();
                                 },
                                 FileStep::kSeek, "D:\\a.wav", test::kInjectedSeekFailed, ""},
                      ReportCase{"final header write fails", Before::kOpen,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kWriteFile));
                                   return wav.FinalizeWaveFile();
                                 },
                                 FileStep::kHeader, "D:\\a.wav", test::kInjectedWriteFailed, ""},
                      ReportCase{"open while a file is open", Before::kOpen,
                                 [](FakePlatform&, WavFile& wav) { return wav.OpenWaveFile("D:\\b.wav", kCd); },
                                 // The file named is the one that goes on receiving the audio, not the one never tried.
                                 FileStep::kCreate, "D:\\a.wav", 0,
                                 "the previous file is still open, and the audio goes on into it"},
                      ReportCase{"cut back refused", Before::kOpenWithAudio,
                                 [](FakePlatform& system, WavFile& wav) {
                                   system.AddRule(FailAlways(Call::kTruncateFile));
                                   return wav.CutTo(8);
                                 },
                                 FileStep::kCut, "D:\\a.wav", test::InjectedCode(Call::kTruncateFile), ""},
                      ReportCase{"audio without a file", Before::kNothing,
                                 [](FakePlatform&, WavFile& wav) { return wav.WriteAudio(kTenBytes, 10); },
                                 FileStep::kWrite, "", 0, "no file is open"},
                      ReportCase{"finalisation without a file", Before::kNothing,
                                 [](FakePlatform&, WavFile& wav) { return wav.FinalizeWaveFile(); }, FileStep::kNoFile,
                                 "", 0, "no file is open"}),
    test::NameOfCase());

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

// A system whose audio writes are counted and not kept, so that a file can reach the size limit in a test:
// only the headers are stored.
class AudioCountingPlatform : public FakePlatform {
 public:
  AudioCountingPlatform() : FakePlatform(test::Backing::kInMemory) {}

  platform::CallResult WriteFile(platform::Handle file, const void* data, uint32_t byteCount,
                                 uint32_t* written) override {
    if (byteCount == kWavHeaderSize) return FakePlatform::WriteFile(file, data, byteCount, written);
    *written = byteCount;
    return platform::CallResult::Done();
  }
};

// A file may grow to 0xFFFFFFFF bytes, the 46 of its header and 4 294 967 249 of audio, and by no byte more:
// past that its header could not state its sizes. A write that would cross the limit is refused whole.
TEST(WavFileLimit, TakesAudioUpToAFileOf0xFFFFFFFFBytesAndNoByteMore) {
  constexpr uint32_t kMostAudio = 4294967249u;
  AudioCountingPlatform system;
  WavFile wav;
  ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
  FileStatus refused = wav.WriteAudio(kTenBytes, kMostAudio + 1);
  EXPECT_FALSE(refused.ok()) << "one byte past the limit at once";
  EXPECT_EQ(wav.DataBytes(), 0u);

  ASSERT_TRUE(wav.WriteAudio(kTenBytes, kMostAudio - 1).ok());
  ASSERT_TRUE(wav.WriteAudio(kTenBytes, 1).ok()) << "the last byte the header can state";
  EXPECT_EQ(wav.DataBytes(), kMostAudio);
  refused = wav.WriteAudio(kTenBytes, 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_STREQ(FileStepName(refused.step), "write");
  EXPECT_STREQ(refused.reason, "the file would outgrow what its header can state");
  EXPECT_EQ(wav.DataBytes(), kMostAudio);

  ASSERT_TRUE(wav.FinalizeWaveFile().ok());
  const std::vector<uint8_t> header = system.FileBytes("D:\\a.wav");
  ASSERT_EQ(header.size(), 46u);
  EXPECT_EQ(test::Le32(header, 4), 0xFFFFFFFFu - 8u) << "the RIFF size: the whole file but its first 8 bytes";
  EXPECT_EQ(test::Le32(header, 42), kMostAudio) << "the data size";
}

struct CutHeaderCase {
  const char* name;
  bool recorded;  // the file is open with audio in it before the header writes are cut
  int cuts;
  FileStatus (*act)(WavFile&);
};

void PrintTo(const CutHeaderCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class WavFileHeaderCutShort : public ::testing::TestWithParam<CutHeaderCase> {};

TEST_P(WavFileHeaderCutShort, IsAFailureOfTheHeaderAndSaysSo) {
  const CutHeaderCase& c = GetParam();
  HeaderCuttingPlatform system;
  WavFile wav;
  if (c.recorded) {
    ASSERT_TRUE(wav.OpenWaveFile("D:\\a.wav", kCd).ok());
    ASSERT_TRUE(wav.WriteAudio(kTenBytes, 10).ok());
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

INSTANTIATE_TEST_SUITE_P(
    Headers, WavFileHeaderCutShort,
    ::testing::Values(
        CutHeaderCase{"at open", false, 1, [](WavFile& wav) { return wav.OpenWaveFile("D:\\a.wav", kCd); }},
        CutHeaderCase{"at finalisation, tried again", true, 2, [](WavFile& wav) { return wav.FinalizeWaveFile(); }},
        CutHeaderCase{"at a refresh", true, 1, [](WavFile& wav) { return wav.RefreshHeader(); }}),
    test::NameOfCase());

// The line the writer writes beside its boxes, for each kind of failure.
struct LineCase {
  const char* name;
  FileStatus status;
  const char* systemText;
  const char* line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

FileStatus MadeStatus(FileStep step, const char* path, uint32_t code, const char* reason, bool behind) {
  FileStatus made;
  made.step = step;
  made.path = path;
  made.systemCode = code;
  made.reason = reason;
  made.leftBehind = behind;
  return made;
}

class FailureLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLine, NamesTheStepTheFileAndWhy) {
  const LineCase& c = GetParam();
  char line[kFailureLineCapacity];
  FormatFailureLine(c.status, c.systemText, line, sizeof line);
  EXPECT_STREQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FailureLine,
    ::testing::Values(
        LineCase{"system's words", MadeStatus(FileStep::kWrite, "D:\\a.wav", 112, "", false),
                 "There is not enough space",
                 "WaveWriter: write failed for \"D:\\a.wav\": There is not enough space (system error 112)"},
        LineCase{"no words for the code", MadeStatus(FileStep::kSeek, "D:\\a.wav", 9999, "", false), "",
                 "WaveWriter: seek failed for \"D:\\a.wav\": system error 9999"},
        LineCase{"own reason", MadeStatus(FileStep::kCreate, "D:\\b.wav", 0, "the previous file is still open", false),
                 "", "WaveWriter: create failed for \"D:\\b.wav\": the previous file is still open"},
        LineCase{
            "left behind", MadeStatus(FileStep::kHeader, "D:\\a.wav", 5, "", true), "Access is denied",
            "WaveWriter: header failed for \"D:\\a.wav\": Access is denied (system error 5); the empty file could not "
            "be removed"},
        LineCase{"no name", MadeStatus(FileStep::kName, "C:\\x\\Song.mp3", 0, "", false), "",
                 "WaveWriter: no file name could be made from \"C:\\x\\Song.mp3\""},
        LineCase{"no name, with why",
                 MadeStatus(FileStep::kName, "Song", 0, "no memory was left to remember the name", false), "",
                 "WaveWriter: no file name could be made from \"Song\": no memory was left to remember the name"},
        // Every step by its own word, and the writer's own reason whatever words the system has at hand.
        LineCase{"size", MadeStatus(FileStep::kSize, "D:\\a.wav", 6, "", false), nullptr,
                 "WaveWriter: size failed for \"D:\\a.wav\": system error 6"},
        LineCase{"close", MadeStatus(FileStep::kClose, "D:\\a.wav", 6, "", false), "The handle is invalid",
                 "WaveWriter: close failed for \"D:\\a.wav\": The handle is invalid (system error 6)"},
        LineCase{"cut short", MadeStatus(FileStep::kHeader, "D:\\a.wav", 0, "the system wrote only part of it", false),
                 "Stale words", "WaveWriter: header failed for \"D:\\a.wav\": the system wrote only part of it"},
        LineCase{"lock", MadeStatus(FileStep::kLock, "D:\\a.wav", 0, "the host's block could not be read", false),
                 nullptr, "WaveWriter: lock failed for \"D:\\a.wav\": the host's block could not be read"},
        LineCase{"cut", MadeStatus(FileStep::kCut, "D:\\a.wav", 112, "", false), "There is not enough space",
                 "WaveWriter: cut failed for \"D:\\a.wav\": There is not enough space (system error 112)"},
        // A refusal the system gave no code for says so rather than end in nothing.
        LineCase{"thread refused with no code", SystemFailure(FileStep::kThread, "", 0), "",
                 "WaveWriter: the writer thread could not be started: the system gave no reason"},
        // No file to name: said in words, whatever file was open last.
        LineCase{"nothing to finish", MadeStatus(FileStep::kNoFile, "D:\\a.wav", 0, "no file is open", false), nullptr,
                 "WaveWriter: the recording ended with no file open to finish"}),
    test::NameOfCase());

// A buffer shorter than the line gets as much of it as fits, always terminated; one of no bytes is left alone.
struct LineCapacityCase {
  const char* name;
  uint32_t capacity;
  const char* expected;
};

void PrintTo(const LineCapacityCase& c, std::ostream* os) { *os << c.name; }

class FailureLineCapacity : public ::testing::TestWithParam<LineCapacityCase> {};

TEST_P(FailureLineCapacity, IsCutToItAndTerminated) {
  const LineCapacityCase& c = GetParam();
  std::string buffer(32, 'x');
  FormatFailureLine(SystemFailure(FileStep::kWrite, "D:\\a.wav", 5), "Access is denied", &buffer[0], c.capacity);
  EXPECT_EQ(std::string(buffer.c_str()), c.expected);
  EXPECT_EQ(buffer.find_first_not_of('x', c.capacity), std::string::npos) << "written past the capacity";
}

INSTANTIATE_TEST_SUITE_P(Capacities, FailureLineCapacity,
                         ::testing::Values(LineCapacityCase{"None", 0, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
                                           LineCapacityCase{"OneByte", 1, ""},
                                           LineCapacityCase{"TenBytes", 10, "WaveWrite"}),
                         [](const ::testing::TestParamInfo<LineCapacityCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ww
