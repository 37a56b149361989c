// Faults of the world around the plug-in, in the middle of a recording run of three gapless streams: A is
// recorded before the fault, B meets it, C comes after the fault is gone. After each: the boxes the plug-in
// documents, every finished file valid, on disk exactly the bytes delivered up to the fault, and C
// recorded normally. Each fault is made for real where this system allows it, and through the fault seam
// of the platform layer on every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/writer_thread.h"
#include "host/status.h"
#include "reliability/plugin_harness.h"
#include "reliability/system_words.h"
#include "support/call_results.h"
#include "support/forwarding_platform.h"

namespace ww::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kA = 0x0A;
constexpr uint32_t kB = 0x0B;
constexpr uint32_t kC = 0x0C;
const Format kCd{44100, 2, 16};

// What becomes of stream B, which meets the fault.
enum class BFile {
  kNone,    // no file could be created: its audio is dropped, the opening box says so
  kPrefix,  // a valid file holding B's bytes from the start up to the fault, on whole frames; the writing box
            // says so, and the rest has nowhere to go while the fault lasts
  kWhole,   // the fault is mended while the writing box is up: B's bytes, every one, in B.wav and B (2).wav
};

struct FaultRun;

struct FaultCase {
  const char* name;
  // Before stream A: where the run records (the harness's folder unless changed). Returns why the case
  // cannot be made here, or "" when it can.
  std::function<std::string(FaultRun&)> prepare;
  // Between A and B: the fault. Returns why it cannot be made here, or "".
  std::function<std::string(FaultRun&)> inject;
  // Between B and C (kWhole: while the writing box is up): the fault goes away.
  std::function<void(FaultRun&)> clear;
  BFile b;
  bool aSurvives;
  // kNone: the system's words for why B's file could not be created, as its debug line must give them ("":
  // not pinned down on this build).
  std::string why;
  uint32_t bDelivery = 1000;  // B comes as 5 deliveries of this many bytes
  uint32_t bAtLeast = 0;      // kPrefix: bytes of B that certainly fit before the fault
  // kPrefix: B's next part cannot even take its header, so the opening box comes too.
  bool nextPartRefused = false;
};

// The state of one run; what a case makes, it undoes in its destructor (a mount, a held file).
struct FaultRun {
  explicit FaultRun(PluginHarness& h) : host(h), folderNative(h.Dir().NativePath("rec")), folder(h.Folder()) {}
  ~FaultRun() {
    if (held != nullptr) {
      EXPECT_TRUE(platform::Backend().CloseFile(held));
    }
    if (!readOnly.empty()) {
      std::error_code ignored;
      fs::permissions(readOnly, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    if (!mountPoint.empty()) {
      host.Release();
      std::system(("umount -l '" + mountPoint + "' 2>/dev/null").c_str());
    }
  }
  void RecordInto(const std::string& native) {
    folderNative = native;
    folder = ToPluginPath(native) + "\\";
    host.Plugin().SetTargetDirectory(folder.c_str());
  }

  PluginHarness& host;
  std::string folderNative;  // where the run records, as this program opens it
  std::string folder;        // the same, as the plug-in sees it
  platform::Handle held = nullptr;
  std::string readOnly;
  std::string mountPoint;
  std::string filler;
};

std::string Ready(FaultRun&) { return ""; }

bool CanCreateIn(const std::string& folderNative) {
  const std::string probe = folderNative + "/probe";
  bool created = static_cast<bool>(std::ofstream(probe));
  std::error_code ignored;
  fs::remove(probe, ignored);
  return created;
}

// A file system of 128 KiB of its own, half of it taken by another program's file (`filler`), to be deleted
// when the case says; the run records into it.
std::string MountSmallDisk(FaultRun& r) {
  const std::string mount = r.host.Dir().NativePath("ramdisk");
  fs::create_directory(mount);
  if (std::system(("mount -t tmpfs -o size=128k tmpfs '" + mount + "' 2>/dev/null").c_str()) != 0) {
    return std::string("cannot mount a RAM disk here (not root, or not Linux)");
  }
  r.mountPoint = mount;
  r.filler = mount + "/filler.bin";
  std::ofstream(r.filler, std::ios::binary) << std::string(64 * 1024, 'f');
  r.RecordInto(mount);
  return std::string();
}

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Each row: A, then the fault, then B, then C once the fault is gone. A row this system cannot make is skipped,
// saying why.
TEST_P(Faults, CostOnlyWhatTheyMustAndTheNextStreamRecordsNormally) {
  const FaultCase& c = GetParam();
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  FaultRun run(host);
  const std::string unavailable = c.prepare(run);
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;

  const std::string aFolder = run.folderNative;
  host.Publish("C:\\Music\\A.mp3");
  ASSERT_EQ(host.Open(kCd, 1), OUTPUT_OK);
  for (int i = 0; i < 4; ++i) host.Deliver(kA, 1000);
  ASSERT_TRUE(host.WaitIdle());

  const std::string cannot = c.inject(run);
  if (!cannot.empty()) {
    EXPECT_EQ(host.FinishRun(), OUTPUT_OK);
    GTEST_SKIP() << cannot;
  }
  if (c.b == BFile::kWhole) host.System().InsideNextDialog([&run, &c] { c.clear(run); });
  host.Publish("C:\\Music\\B.mp3");
  ASSERT_EQ(host.Open(kCd, 2), OUTPUT_OK);
  for (int i = 0; i < 5; ++i) host.Deliver(kB, c.bDelivery);
  ASSERT_TRUE(host.WaitIdle());
  uint32_t bWritten = 0;
  host.Plugin().GetBytesWritten(&bWritten);

  if (c.b != BFile::kWhole) c.clear(run);
  host.Publish("C:\\Music\\C.mp3");
  ASSERT_EQ(host.Open(kCd, 3), OUTPUT_OK);
  for (int i = 0; i < 3; ++i) host.Deliver(kC, 1000);
  ASSERT_EQ(host.FinishRun(), OUTPUT_OK);

  const bool opening = c.b == BFile::kNone || (c.b == BFile::kPrefix && c.nextPartRefused);
  EXPECT_EQ(host.System().CountBoxes(kOpenErrorText), opening ? 1u : 0u);
  EXPECT_EQ(host.System().CountBoxes(kCloseErrorText), 0u);
  EXPECT_EQ(host.System().CountBoxes(kWriteErrorText), c.b == BFile::kNone ? 0u : 1u);
  const std::vector<std::string> lines = host.System().DebugLines();
  if (c.b == BFile::kNone) {
    // The one line beside the box says which file, which step, and why.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("WaveWriter: create failed for \"" + run.folder + "B.wav\": ", 0), 0u) << lines[0];
    if (!c.why.empty()) {
      EXPECT_NE(lines[0].find("\": " + c.why + " (system error "), std::string::npos) << lines[0];
    }
  } else {
    // The write the full disk cut says so first; every later line is of B's parts, and nothing else writes one.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("WaveWriter: write failed for \"" + run.folder + "B.wav\": ", 0), 0u) << lines[0];
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.find(" failed for \"" + run.folder + "B.wav\": ") != std::string::npos ||
                  line.find(" failed for \"" + run.folder + "B (2).wav\": ") != std::string::npos)
          << line;
    }
    if (c.b == BFile::kWhole) {
      EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    }
  }
  if (c.aSurvives) {
    const RecordedWav a = ParseRecording(ReadNative(aFolder + "/A.wav"));
    EXPECT_TRUE(a.valid) << "A: " << a.problem;
    EXPECT_EQ(a.data, host.Delivered(kA)) << "A";
  }
  const std::vector<uint8_t> bBytes = ReadNative(run.folderNative + "/B.wav");
  const std::vector<uint8_t> b2Bytes = ReadNative(run.folderNative + "/B (2).wav");
  if (c.b == BFile::kNone) {
    EXPECT_EQ(bWritten, 0u) << "no bytes counted for a stream without a file";
    // No file of B's: none at all, or the empty one the other program holds.
    EXPECT_TRUE(bBytes.empty()) << "B: " << bBytes.size() << " bytes where no file could be made";
  } else {
    const RecordedWav b = ParseRecording(bBytes);
    EXPECT_TRUE(b.valid) << "B: " << b.problem;
    const std::vector<uint8_t>& delivered = host.Delivered(kB);
    EXPECT_GE(b.data.size(), c.bAtLeast) << "B: whole deliveries that fitted are kept";
    EXPECT_LT(b.data.size(), delivered.size()) << "B: the fault did cut it";
    EXPECT_EQ(b.dataSize, b.data.size()) << "B: the header states the bytes on disk";
    EXPECT_EQ(b.data.size() % 4, 0u) << "B: the part ends on a whole frame";
    EXPECT_TRUE(std::equal(b.data.begin(), b.data.end(), delivered.begin()))
        << "B: the bytes on disk are B's from its start";
    // The next part, where it could be made, begins where B.wav ends: every byte in it follows on.
    const RecordedWav b2 = ParseRecording(b2Bytes);
    if (!b2Bytes.empty()) {
      EXPECT_TRUE(b2.valid) << "B (2): " << b2.problem;
      ASSERT_LE(b.data.size() + b2.data.size(), delivered.size());
      EXPECT_TRUE(std::equal(b2.data.begin(), b2.data.end(), delivered.begin() + static_cast<long>(b.data.size())))
          << "B (2): the bytes go on from where B.wav ends";
    }
    EXPECT_EQ(bWritten, b2.data.size()) << "B: GetBytesWritten counts what reached the disk of its last part";
    if (c.b == BFile::kWhole) {
      EXPECT_EQ(b.data.size() + b2.data.size(), delivered.size()) << "B: every byte, across two parts";
    } else {
      EXPECT_TRUE(b2.data.empty()) << "B (2): the disk stayed full";
    }
  }
  const RecordedWav cFile = ParseRecording(ReadNative(run.folderNative + "/C.wav"));
  EXPECT_TRUE(cFile.valid) << "C: " << cFile.problem;
  EXPECT_EQ(cFile.data, host.Delivered(kC)) << "C is recorded normally once the fault is gone";
  host.Release();
  EXPECT_EQ(host.System().OpenFiles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    World, Faults,
    ::testing::Values(
        // What a missing or read-only folder, or a file another program holds, does on any system: the
        // system refuses to create B's file.
        FaultCase{"CreationRefusedSeam", Ready,
                  [](FaultRun& r) {
                    r.host.System().AddRule(FailAlways(Call::kCreateFileForWriting, PathStartsWith(r.folder)));
                    return std::string();
                  },
                  [](FaultRun& r) { r.host.System().ClearRules(); }, BFile::kNone, true,
                  InjectedErrorText(InjectedCode(Call::kCreateFileForWriting))},
        FaultCase{"TargetFolderMissing", Ready,
                  [](FaultRun& r) {
                    r.RecordInto(r.host.Dir().NativePath("not-yet"));
                    return std::string();
                  },
                  [](FaultRun& r) { fs::create_directory(r.folderNative); }, BFile::kNone, true,
                  SystemWords(Refusal::kNoSuchFolder)},
        FaultCase{"AFileWhereTheTargetFolderShouldBe", Ready,
                  [](FaultRun& r) {
                    const std::string blocked = r.host.Dir().NativePath("blocked");
                    std::ofstream(blocked) << "not a folder";
                    r.RecordInto(blocked);
                    return std::string();
                  },
                  [](FaultRun& r) {
                    fs::remove(r.folderNative);
                    fs::create_directory(r.folderNative);
                  },
                  BFile::kNone, true, SystemWords(Refusal::kNotAFolder)},
        FaultCase{"TargetFolderReadOnly",
                  [](FaultRun& r) {
                    const std::string ro = r.host.Dir().NativePath("read-only");
                    fs::create_directory(ro);
                    fs::permissions(ro, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                    fs::perm_options::remove);
                    r.readOnly = ro;
                    if (CanCreateIn(ro)) {
                      return std::string("permissions do not stop this user (root, or no such permissions)");
                    }
                    return std::string();
                  },
                  [](FaultRun& r) {
                    r.RecordInto(r.readOnly);
                    return std::string();
                  },
                  [](FaultRun& r) { fs::permissions(r.readOnly, fs::perms::owner_all, fs::perm_options::add); },
                  BFile::kNone, true, SystemWords(Refusal::kAccessDenied)},
        FaultCase{"TargetFolderRemovedInTheMiddleOfARun", Ready,
                  [](FaultRun& r) {
                    std::error_code error;
                    fs::remove_all(r.folderNative, error);
                    if (error || fs::exists(r.folderNative)) {
                      return std::string("this system keeps a folder whose file is open: ") + error.message();
                    }
                    return std::string();
                  },
                  [](FaultRun& r) { fs::create_directory(r.folderNative); }, BFile::kNone, false,
                  SystemWords(Refusal::kNoSuchFolder)},
        FaultCase{"TargetFileHeldOpenByAnotherProgram", Ready,
                  [](FaultRun& r) {
                    // Only a system with exclusive opens refuses the second writer.
                    const std::string probe = r.host.Dir().PluginPath() + "probe.bin";
                    platform::Handle first = CreatedFile(platform::Backend(), probe.c_str());
                    platform::Handle second = CreatedFile(platform::Backend(), probe.c_str());
                    if (second != nullptr) {
                      EXPECT_TRUE(platform::Backend().CloseFile(second));
                    }
                    if (first != nullptr) {
                      EXPECT_TRUE(platform::Backend().CloseFile(first));
                    }
                    if (first == nullptr || second != nullptr) {
                      return std::string("this system does not refuse a second writer");
                    }
                    r.held = CreatedFile(platform::Backend(), (r.folder + "B.wav").c_str());
                    return r.held != nullptr ? std::string() : std::string("could not hold the file");
                  },
                  [](FaultRun& r) {
                    EXPECT_TRUE(platform::Backend().CloseFile(r.held));
                    r.held = nullptr;
                  },
                  BFile::kNone, true, SystemWords(Refusal::kInUse)},
        // The disk fills up after two and a half of B's deliveries; a write that does not fit fails whole,
        // as on Windows, or after writing what fits, as on POSIX (here 2 bytes into a frame, which B.wav
        // loses to the next part). The next part finds room for its header, or not even that.
        FaultCase{"DiskFullWholeWritesFailSeam", Ready,
                  [](FaultRun& r) {
                    r.host.System().SetFreeSpace(46 + 2500, /*partial=*/false);
                    return std::string();
                  },
                  [](FaultRun& r) { r.host.System().SetFreeSpace(-1); }, BFile::kPrefix, true, "", 1000, 2000},
        FaultCase{"DiskFullWhatFitsIsWrittenSeam", Ready,
                  [](FaultRun& r) {
                    r.host.System().SetFreeSpace(46 + 2502, /*partial=*/true);
                    return std::string();
                  },
                  [](FaultRun& r) { r.host.System().SetFreeSpace(-1); }, BFile::kPrefix, true, "", 1000, 2500, true},
        FaultCase{"DiskFullRoomMadeBeforeTheBoxIsAnsweredSeam", Ready,
                  [](FaultRun& r) {
                    r.host.System().SetFreeSpace(46 + 2502, /*partial=*/true);
                    return std::string();
                  },
                  [](FaultRun& r) { r.host.System().SetFreeSpace(-1); }, BFile::kWhole, true, "", 1000, 2500},
        // A real disk that fills in the middle of a stream: a file system of its own, which needs root on
        // Linux.
        FaultCase{"DiskFullOnASmallRamDisk", MountSmallDisk, Ready, [](FaultRun& r) { fs::remove(r.filler); },
                  BFile::kPrefix, true, "", 16384, 16384, true},
        // The user deletes another file while the box is up: the recording loses nothing.
        FaultCase{"DiskFullOnASmallRamDiskRoomMadeBeforeTheBoxIsAnswered", MountSmallDisk, Ready,
                  [](FaultRun& r) { fs::remove(r.filler); }, BFile::kWhole, true, "", 16384, 16384}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ww::test
