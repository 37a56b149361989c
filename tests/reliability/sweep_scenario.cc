#include "reliability/sweep_scenario.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "engine/transfer_buffer.h"
#include "engine/writer_thread.h"
#include "host/information_block.h"
#include "host/status.h"
#include "plugin/wave_writer.h"
#include "reliability/plugin_harness.h"
#include "support/fault_rules.h"
#include "support/recorded_wav.h"
#include "support/temp_dir.h"

// The library's export, built into this program.
extern "C" int32_t CreateOutputInterface(ww::OutputInterface** out);

namespace ww::test {
namespace {

// Plain integers with constant initialisation: reading them never allocates, not even on a thread's first
// use, which an allocator that asks them on every allocation needs.
thread_local int underTestDepth = 0;
thread_local int harnessDepth = 0;

void* const kOwner = reinterpret_cast<void*>(static_cast<uintptr_t>(0x5150));
constexpr int kAskTimeoutMs = 20000;
// A delivery's words, each (stream, index, word index low, word index high).
constexpr uint32_t kWordsPerDelivery = kDeliveryBytes / 4;

}  // namespace

int& DepthOf(Runs who) { return who == Runs::kCodeUnderTest ? underTestDepth : harnessDepth; }
bool CodeUnderTestRuns() { return underTestDepth > 0 && harnessDepth == 0; }

const char* FolderSourceName(FolderSource source) {
  return source == FolderSource::kSettings ? "Settings" : "Browser";
}

const SweepStream kFaultyRun[2] = {{0x0A, "Alpha", Format{44100, 2, 16}, 4}, {0x0B, "Bravo", Format{48000, 1, 16}, 3}};
const SweepStream kCleanRun[2] = {{0x0C, "Charlie", Format{44100, 2, 16}, 4},
                                  {0x0D, "Delta", Format{48000, 1, 16}, 3}};

std::vector<uint8_t> DeliveryBytes(uint8_t stream, uint8_t index) {
  std::vector<uint8_t> bytes(kDeliveryBytes);
  for (uint32_t word = 0; word < kWordsPerDelivery; ++word) {
    bytes[word * 4] = stream;
    bytes[word * 4 + 1] = index;
    bytes[word * 4 + 2] = static_cast<uint8_t>(word & 0xFF);
    bytes[word * 4 + 3] = static_cast<uint8_t>(word >> 8);
  }
  return bytes;
}

// --- the host's source ---

int32_t SweepSource::FillBuffer(TransferBuffer* buffer) {
  HarnessWork harness;
  std::unique_lock<std::mutex> guard(mutex_);
  ++calls_;
  asking_ = true;
  changed_.notify_all();
  // A host that never hands over more would leave the writer here for good; after this long the writer
  // hears that nothing is ready, as from a host that has stalled.
  const bool ready =
      changed_.wait_for(guard, std::chrono::milliseconds(kAskTimeoutMs), [this] { return !script_.empty(); });
  asking_ = false;
  if (!ready) return 1;
  if ((script_.front().flags & kEndOfDataFlag) != 0) AwaitHostWaiting(guard);
  Step step = std::move(script_.front());
  script_.pop_front();
  if (!step.bytes.empty() && buffer->memory != nullptr) {
    void* memory = nullptr;
    if (beneath_.LockMovable(buffer->memory, &memory)) {
      std::memcpy(memory, step.bytes.data(), std::min<size_t>(step.bytes.size(), buffer->BlockSize()));
      beneath_.UnlockMovable(buffer->memory);
    }
  }
  buffer->size = static_cast<uint32_t>(step.bytes.size());
  buffer->streamId = step.streamId;
  buffer->flags = step.flags;
  return 0;
}

namespace {

size_t FailedWaits(const FakePlatform& system) {
  const std::vector<FaultHit> hits = system.FaultHits();
  return static_cast<size_t>(
      std::count_if(hits.begin(), hits.end(), [](const FaultHit& hit) { return hit.call == Call::kWaitForThread; }));
}

}  // namespace

void SweepSource::AwaitHostWaiting(std::unique_lock<std::mutex>& guard) {
  changed_.wait_for(guard, std::chrono::milliseconds(kAskTimeoutMs), [this] { return hostWaits_ > 0 || hostReturned_; });
  while (!hostReturned_) {
    const uint32_t entered = hostWaits_;
    const uint32_t before = waitsBefore_;
    const size_t failedBefore = failedWaitsBefore_;
    guard.unlock();
    // The fake decides the wait's fate a moment after it began; the count shows when it has.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (system_.CallCount(Call::kWaitForThread) <= before && std::chrono::steady_clock::now() < giveUp) {
      std::this_thread::yield();
    }
    const bool failed = FailedWaits(system_) > failedBefore;
    guard.lock();
    if (!failed) return;
    // A host that does not return after its wait failed may wait for the writer some other way: it gets the
    // end after a while, so that it can.
    if (!changed_.wait_for(guard, std::chrono::milliseconds(50),
                           [&] { return hostReturned_ || hostWaits_ != entered; })) {
      return;
    }
  }
}

void SweepSource::HostWaits(uint32_t waitsBefore, size_t failedWaitsBefore) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++hostWaits_;
    waitsBefore_ = waitsBefore;
    failedWaitsBefore_ = failedWaitsBefore;
  }
  changed_.notify_all();
}

void SweepSource::HostReturned() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    hostReturned_ = true;
  }
  changed_.notify_all();
}

int32_t SweepSource::NegotiateBufferSize(uint32_t*) {
  HarnessWork harness;
  std::lock_guard<std::mutex> guard(mutex_);
  ++calls_;
  return 0;
}

int32_t SweepSource::StreamChanged(uint32_t, uint32_t) {
  HarnessWork harness;
  std::lock_guard<std::mutex> guard(mutex_);
  ++calls_;
  return 0;
}

void SweepSource::Push(Step step) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    script_.push_back(std::move(step));
  }
  changed_.notify_all();
}

void SweepSource::Deliver(uint8_t stream, uint8_t index) { Push(Step{stream, DeliveryBytes(stream, index), 0}); }

void SweepSource::EndData() {
  {
    // Only the waits from here on are for the end.
    std::lock_guard<std::mutex> guard(mutex_);
    hostWaits_ = 0;
  }
  Push(Step{0, {}, kEndOfDataFlag});
}

bool SweepSource::WaitUntilAsked() {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(kAskTimeoutMs),
                           [this] { return (asking_ && script_.empty()) || running_ == 0; });
}

void SweepSource::WaitUntilWriterSettled() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait_for(guard, std::chrono::milliseconds(kAskTimeoutMs), [this] { return asking_ || running_ == 0; });
}

void SweepSource::WriterStarted() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++running_;
}

void SweepSource::WriterEnded() {
  // Notified under the lock: the host may destroy this source as soon as it sees the writer gone.
  std::lock_guard<std::mutex> guard(mutex_);
  --running_;
  changed_.notify_all();
}

bool SweepSource::WaitForWriterEnd(int timeoutMs) {
  std::unique_lock<std::mutex> guard(mutex_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return running_ == 0; });
}

uint32_t SweepSource::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

// --- the platform ---

bool SweepSystem::StartThread(platform::ThreadRoutine routine, void* argument, uint32_t stackSize,
                              platform::Handle* thread, uint32_t* threadId) {
  HarnessWork harness;
  {
    std::lock_guard<std::mutex> guard(startLock_);
    routine_ = routine;
    argument_ = argument;
  }
  if (watched_ != nullptr) watched_->WriterStarted();
  if (!FakePlatform::StartThread(&SweepSystem::RunWriter, this, stackSize, thread, threadId)) {
    if (watched_ != nullptr) watched_->WriterEnded();
    return false;
  }
  if (watched_ != nullptr) watched_->WaitUntilWriterSettled();
  return true;
}

platform::WaitResult SweepSystem::WaitForThread(platform::Handle thread, uint32_t milliseconds) {
  HarnessWork harness;
  if (watched_ != nullptr) watched_->HostWaits(CallCount(Call::kWaitForThread), FailedWaits(*this));
  return FakePlatform::WaitForThread(thread, milliseconds);
}

uint32_t SweepSystem::RunWriter(void* self) {
  auto* system = static_cast<SweepSystem*>(self);
  platform::ThreadRoutine routine = nullptr;
  void* argument = nullptr;
  {
    std::lock_guard<std::mutex> guard(system->startLock_);
    routine = system->routine_;
    argument = system->argument_;
  }
  uint32_t code = 0;
  {
    UnderTest underTest;
    // Caught here only to be counted as a failure: left alone it would end the whole test program.
    try {
      code = routine(argument);
    } catch (...) {
      ++system->writerExceptions_;
    }
  }
  if (system->watched_ != nullptr) system->watched_->WriterEnded();
  return code;
}

// --- the world ---

namespace {

std::string WithoutTrailingSeparator(std::string path) {
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

struct SweepWorld::Dir {
  TempDir temp;
};

SweepWorld::SweepWorld(FolderSource source) : source_(source) {
  if (source == FolderSource::kSettings) {
    // The settings file is the real system's own format, so this world is the real one.
    dir_ = std::make_unique<Dir>();
    std::filesystem::create_directory(dir_->temp.NativePath("rec"));
    folder_ = dir_->temp.PluginPath() + "rec\\";
    system_ = std::make_unique<SweepSystem>(WithoutTrailingSeparator(dir_->temp.PluginPath()));
    const std::string ini = dir_->temp.PluginPath() + kIniFileName;
    if (!platform::Backend().WriteProfileString(kIniSection, kIniKey, folder_.c_str(), ini.c_str())) {
      ADD_FAILURE() << "the settings file " << ini << " could not be written";
    }
  } else {
    system_ = std::make_unique<SweepSystem>(Backing::kInMemory);
    folder_ = "C:\\Rec\\";
  }
  system_->AnswerEveryBox(platform::kIdOk);
  system_->StopClock(1000);
}

SweepWorld::~SweepWorld() = default;

std::vector<std::pair<std::string, std::vector<uint8_t>>> SweepWorld::WavFiles() const {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  auto isWav = [](const std::string& name) { return name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0; };
  if (dir_ != nullptr) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_->temp.NativePath("rec"), error)) {
      const std::string name = entry.path().filename().string();
      if (isWav(name)) files.emplace_back(name, ReadNative(entry.path().string()));
    }
  } else {
    for (const std::string& path : system_->Files()) {
      if (path.compare(0, folder_.size(), folder_) == 0 && isWav(path)) {
        files.emplace_back(path.substr(folder_.size()), system_->FileBytes(path));
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// --- the run ---

namespace {

class Host {
 public:
  Host(SweepWorld& world, RunOutcome& outcome) : world_(world), outcome_(outcome) {}

  // One call into the plug-in: bounded, and with any exception that comes out of it counted as a failure.
  int32_t Invoke(const char* what, const std::function<int32_t()>& call) {
    bool threw = false;
    const int32_t result = Bounded(what, [&]() -> int32_t {
      UnderTest underTest;
      try {
        return call();
      } catch (...) {
        threw = true;
        return OUTPUT_FAILED;
      }
    });
    if (threw) outcome_.problems.push_back(std::string("[exception] an exception left the plug-in's ") + what);
    return result;
  }
  // The same for a call that has no failure to report.
  void Expect(const char* what, const std::function<int32_t()>& call) {
    const int32_t result = Invoke(what, call);
    if (result != OUTPUT_OK) {
      outcome_.problems.push_back(std::string("[calls] ") + what + " returned " + std::to_string(result));
    }
  }

  // After a call that must have ended the writer (a Close, or an Open that failed): its thread must be gone
  // and it must not touch anything any more. It is waited for all the same, so that the object is never
  // destroyed under it.
  void ExpectWriterGone(const char* after, SweepSource& source) {
    const uint64_t before = CallsSoFar(source);
    source.HostReturned();
    if (!source.WaitForWriterEnd(10000)) {
      outcome_.problems.push_back(std::string("[writer] the writer thread still ran 10 s after ") + after +
                                  " returned");
      if (!source.WaitForWriterEnd(30000)) {
        std::fprintf(stderr, "HANG: the writer thread never ended after %s\n", after);
        std::abort();
      }
      return;
    }
    const uint64_t after_ = CallsSoFar(source);
    if (after_ != before) {
      outcome_.problems.push_back("[writer] the writer went on after " + std::string(after) + " returned: " +
                                  std::to_string(after_ - before) + " more calls of the platform or the source");
    }
  }

 private:
  uint64_t CallsSoFar(const SweepSource& source) const {
    uint64_t calls = source.Calls();
    for (Call call : FallibleCalls()) calls += world_.System().CallCount(call);
    return calls;
  }

  SweepWorld& world_;
  RunOutcome& outcome_;
};

void Publish(InformationInterface& block, const SweepStream& stream) {
  if (block.Block() == nullptr) return;
  const std::string path = std::string("C:\\Music\\") + stream.name + ".mp3";
  std::memset(block.Block()->currentPath, 0, kCurrentPathSize);
  std::memcpy(block.Block()->currentPath, path.c_str(), path.size());
}

}  // namespace

RunOutcome RunScenario(SweepWorld& world, const SweepStream (&streams)[2], const std::function<void()>& armed) {
  RunOutcome outcome;
  SweepSystem& system = world.System();
  SweepSource source(system, system.Beneath());
  system.Watch(&source);
  Host host(world, outcome);
  // The host's side of the information block, through the fake so that it names it as the plug-in will.
  InformationInterface block;
  if (!block.Open()) outcome.problems.push_back("[harness] the host's information block could not be made");
  system.ChooseFolder(WithoutTrailingSeparator(world.Folder()));
  system.ResetCallCounts();
  const int exceptionsBefore = system.WriterExceptions();
  armed();

  OutputInterface* plugin = nullptr;
  outcome.created = host.Invoke("CreateOutputInterface", [&] { return CreateOutputInterface(&plugin); }) == OUTPUT_OK &&
                    plugin != nullptr;
  if (!outcome.created) {
    system.Watch(nullptr);
    return outcome;
  }
  outcome.initialize = host.Invoke("Initialize", [&] { return plugin->Initialize(kOwner, &source); });
  if (outcome.initialize == OUTPUT_OK) {
    auto open = [&](const SweepStream& stream) {
      Publish(block, stream);
      uint32_t rate = stream.format.sampleRate;
      uint16_t channels = stream.format.channels;
      uint16_t bits = stream.format.bitsPerSample;
      return host.Invoke("Open", [&] { return plugin->Open(stream.id, &rate, &channels, &bits); });
    };
    // A second passes before the second delivery of each stream, so that its file's header is refreshed.
    auto deliver = [&](const SweepStream& stream, const std::function<void(uint8_t)>& after) {
      for (uint8_t i = 0; i < stream.deliveries; ++i) {
        if (i == 1) system.AdvanceClock(1500);
        source.Deliver(stream.id, i);
        source.WaitUntilAsked();
        after(i);
      }
    };
    const SweepStream& a = streams[0];
    const size_t boxesBeforeOpen = system.Boxes().size();
    outcome.openA = open(a);
    outcome.openAAsked = system.Boxes().size() != boxesBeforeOpen;
    if (outcome.openA == OUTPUT_OK) {
      deliver(a, [&](uint8_t i) {
        if (i != 1) return;
        host.Expect("Pause", [&] { return plugin->Pause(); });
        uint32_t ms = 0;
        if (host.Invoke("GetPosition", [&] { return plugin->GetPosition(&ms); }) != OUTPUT_OK) {
          outcome.problems.push_back("[position] GetPosition failed");
        }
        // Never ahead of what was delivered.
        const uint32_t delivered = (i + 1u) * kDeliveryBytes;
        const uint32_t bytesPerSecond = a.format.sampleRate * a.format.channels * (a.format.bitsPerSample / 8u);
        if (ms > delivered * 1000ull / bytesPerSecond + 1) {
          outcome.problems.push_back("[position] GetPosition " + std::to_string(ms) + " ms, ahead of the " +
                                     std::to_string(delivered) + " bytes delivered");
        }
        host.Expect("Resume", [&] { return plugin->Resume(); });
      });
      outcome.openB = open(streams[1]);
      if (outcome.openB == OUTPUT_OK) deliver(streams[1], [](uint8_t) {});
      source.EndData();
      host.Expect("Close", [&] { return plugin->Close(0); });
      host.ExpectWriterGone("Close", source);
    } else {
      host.ExpectWriterGone("a failed Open", source);
    }
  }
  host.Expect("Shutdown", [&] { return plugin->Shutdown(); });
  host.Expect("Release", [&] { return plugin->Release(); });
  if (system.WriterExceptions() != exceptionsBefore) {
    outcome.problems.push_back("[exception] " + std::to_string(system.WriterExceptions() - exceptionsBefore) +
                               " exception(s) left the writer thread");
  }
  system.Watch(nullptr);
  return outcome;
}

// --- the judge ---

namespace {

// A debug line "WaveWriter: <step> failed for "<path>": <reason>", one that says no name could be made, one
// that says the run got no transfer block or no thread (and so never started), or one that says the run
// ended with no file to finish.
struct FailureLine {
  std::string step;
  std::string file;  // the file name of the path
  std::string reason;
  bool noName = false;
  bool noBlock = false;
  bool noFileAtEnd = false;
};

std::vector<FailureLine> ParseLines(const std::vector<std::string>& lines, size_t from,
                                    std::vector<std::string>* problems) {
  std::vector<FailureLine> parsed;
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("WaveWriter: no file name could be made from \"", 0) == 0) {
      FailureLine failure;
      failure.noName = true;
      parsed.push_back(failure);
      continue;
    }
    if (line == "WaveWriter: the recording ended with no file open to finish") {
      FailureLine failure;
      failure.noFileAtEnd = true;
      parsed.push_back(failure);
      continue;
    }
    if (line.rfind("WaveWriter: no transfer block of ", 0) == 0 ||
        line.rfind("WaveWriter: the writer thread could not be started: ", 0) == 0) {
      FailureLine failure;
      failure.noBlock = true;
      parsed.push_back(failure);
      continue;
    }
    const std::string prefix = "WaveWriter: ";
    const size_t failed = line.find(" failed for \"");
    const size_t close = failed == std::string::npos ? failed : line.find("\": ", failed + 13);
    if (line.rfind(prefix, 0) != 0 || close == std::string::npos) {
      problems->push_back("[lines] a debug line that names no file, step and reason: " + line);
      continue;
    }
    FailureLine failure;
    failure.step = line.substr(prefix.size(), failed - prefix.size());
    failure.file = FileNameOf(line.substr(failed + 13, close - failed - 13));
    failure.reason = line.substr(close + 3);
    if (failure.reason.empty()) problems->push_back("[lines] a debug line without a reason: " + line);
    parsed.push_back(failure);
  }
  return parsed;
}

// What a line is taken to say about its file: anything, that finishing its header failed, or that a delivery
// was lost (a write, a move back to the end, a lock: any step but those of making and finishing a file).
enum class Says { kAnything, kFinalisation, kLoss };

bool Saying(const std::string& step, Says says) {
  switch (says) {
    case Says::kFinalisation:
      return step == "header" || step == "seek" || step == "size";
    case Says::kLoss:
      return step != "create" && step != "header" && step != "size";
    case Says::kAnything:
      break;
  }
  return true;
}

// The file-error boxes, as bits of a set.
constexpr unsigned kOpeningBox = 1;
constexpr unsigned kWritingBox = 2;
constexpr unsigned kClosingBox = 4;

// The boxes the user's guide documents for a failure of each platform call in this scenario (two streams,
// gapless, each of a few deliveries, the end of the data): which it may bring when it fails once, which
// when every call of its kind fails from then on, and which a single failure must bring. Written from the
// guide, call by call, and not from the writer's code:
// - a file that cannot be created, or whose length cannot be read, is the opening box; when it was the last
//   stream's, the run ends with no file to finish, and the closing box says so;
// - a write is the opening box (the header of a new file), the writing box (audio: the next part takes the
//   rest) or the closing box (the last header at the end); a refresh that fails costs nothing;
// - finalisation tries each step once more, so one refused move to the start costs nothing; refused from
//   then on, the last file's finalisation fails at the end;
// - a refused move back to the end (after a refresh) is tried again before the next write; refused from then
//   on, that write is lost, with the writing box;
// - a close after a finished header, a removal, a cut: their lines only;
// - the host's block that cannot be locked: the writing box;
// - everything else (the settings, the folder, the information block, the thread, the transfer block, the
//   stop, the system's words) fails before or beside the files, and brings no file box;
// - and where no platform call failed (an allocation sweep), a name the run could not remember is the
//   opening box, with the closing box when it was the last stream's.
struct BoxRule {
  Call call;
  unsigned mayOnce;
  unsigned mayFromThenOn;
  unsigned mustOnce;
};

constexpr BoxRule kBoxRules[] = {
    {Call::kCreateFileForWriting, kOpeningBox | kClosingBox, kOpeningBox | kClosingBox, kOpeningBox},
    {Call::kGetFileSize, kOpeningBox | kClosingBox, kOpeningBox | kClosingBox, kOpeningBox},
    {Call::kWriteFile, kOpeningBox | kWritingBox | kClosingBox, kOpeningBox | kWritingBox | kClosingBox, 0},
    {Call::kSeekToStart, 0, kClosingBox, 0},
    {Call::kSeekToEnd, 0, kWritingBox, 0},
    {Call::kCloseFile, 0, 0, 0},
    {Call::kRemoveFile, 0, 0, 0},
    {Call::kTruncateFile, 0, 0, 0},
    {Call::kLockMovable, kWritingBox, kWritingBox, kWritingBox},
};
constexpr BoxRule kNoFileBox{Call::kDescribeError, 0, 0, 0};
constexpr BoxRule kAllocation{Call::kDescribeError, kOpeningBox | kClosingBox, kOpeningBox | kClosingBox, 0};

struct FailedCall {
  bool any = false;
  Call call = Call::kDescribeError;
};

// The call a run's fault failed: the first hit after `from`.
FailedCall FailedCallOf(const std::vector<FaultHit>& hits, size_t from) {
  FailedCall failed;
  if (hits.size() > from) {
    failed.any = true;
    failed.call = hits[from].call;
  }
  return failed;
}

const BoxRule& BoxRuleOf(const FailedCall& failed) {
  if (!failed.any) return kAllocation;
  for (const BoxRule& rule : kBoxRules) {
    if (rule.call == failed.call) return rule;
  }
  return kNoFileBox;
}

bool NamesStream(const std::string& file, const SweepStream& stream) {
  const size_t length = std::strlen(stream.name);
  return file.compare(0, length, stream.name) == 0 && file.size() > length &&
         (file[length] == '.' || file[length] == ' ');
}

}  // namespace

RunMarks RunMarks::Of(SweepSystem& system) {
  return RunMarks{system.Boxes().size(), system.DebugLines().size(), system.Browses().size(),
                  system.FaultHits().size()};
}

std::vector<std::string> CheckRun(SweepWorld& world, const SweepStream (&streams)[2], const RunOutcome& outcome,
                                  const RunMarks& before, bool andLater) {
  std::vector<std::string> problems = outcome.problems;
  SweepSystem& system = world.System();
  const std::vector<FailureLine> lines = ParseLines(system.DebugLines(), before.lines, &problems);
  auto linesNaming = [&lines](const std::string& file, Says says) {
    return std::count_if(lines.begin(), lines.end(), [&](const FailureLine& line) {
      return !line.noName && line.file == file && Saying(line.step, says);
    });
  };

  // Every file: a header that parses, the format of its stream, whole deliveries of that stream in order,
  // and sizes that state exactly what is behind them.
  std::vector<uint8_t> found[2];
  std::vector<std::string> filesOf[2];
  for (const auto& [name, bytes] : world.WavFiles()) {
    int s = NamesStream(name, streams[0]) ? 0 : NamesStream(name, streams[1]) ? 1 : -1;
    if (s < 0) continue;  // another run's
    const SweepStream& stream = streams[s];
    filesOf[s].push_back(name);
    const RecordedWav wav = ParseRecording(bytes);
    if (!wav.ours || wav.formatTag != 1) {
      problems.push_back("[header] " + name + ": the header does not parse (" + wav.problem + ", " +
                         std::to_string(bytes.size()) + " bytes)");
      continue;
    }
    const Format& f = stream.format;
    const uint16_t align = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
    if (wav.sampleRate != f.sampleRate || wav.channels != f.channels || wav.bitsPerSample != f.bitsPerSample ||
        wav.blockAlign != align || wav.bytesPerSecond != f.sampleRate * align) {
      problems.push_back("[format] " + name + ": " + std::to_string(wav.sampleRate) + " Hz, " +
                         std::to_string(wav.channels) + " channels, " + std::to_string(wav.bitsPerSample) +
                         " bits is not its stream's format");
    }
    if (wav.data.size() % kDeliveryBytes != 0) {
      problems.push_back("[audio] " + name + ": " + std::to_string(wav.data.size()) +
                         " bytes of audio are not whole deliveries");
    }
    // A file's audio is one unbroken piece of its stream: it may begin with any delivery, but from there on
    // none is missing.
    int last = -1;
    for (size_t at = 0; at + kDeliveryBytes <= wav.data.size(); at += kDeliveryBytes) {
      const uint8_t owner = wav.data[at];
      const uint8_t index = wav.data[at + 1];
      const std::vector<uint8_t> expected = DeliveryBytes(owner, index);
      const std::string where = name + " at audio byte " + std::to_string(at);
      if (!std::equal(expected.begin(), expected.end(), wav.data.begin() + static_cast<long>(at))) {
        problems.push_back("[audio] " + where + ": not one whole delivery");
      } else if (owner != stream.id) {
        problems.push_back("[audio] " + where + ": a delivery of another stream (" + std::to_string(owner) + ")");
      } else if (static_cast<int>(index) <= last || index >= stream.deliveries) {
        problems.push_back("[audio] " + where + ": delivery " + std::to_string(index) + " after delivery " +
                           std::to_string(last));
      } else if (last >= 0 && index != last + 1) {
        problems.push_back("[gapless] " + where + ": delivery " + std::to_string(index) + " follows delivery " +
                           std::to_string(last) + " in one file");
        last = index;
        found[s].push_back(index);
      } else {
        last = index;
        found[s].push_back(index);
      }
    }
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    if (wav.dataSize != length - 46 || wav.riffSize != length - 8) {
      // Only when every later call failed too may the system never have let the header be finished, and
      // only where a line says so; it still never states more than is there.
      const bool excused = andLater && linesNaming(name, Says::kFinalisation) > 0 && wav.dataSize <= length - 46 &&
                           wav.riffSize <= length - 8;
      if (!excused) {
        problems.push_back("[sizes] " + name + ": the header states " + std::to_string(wav.dataSize) +
                           " bytes of data and RIFF size " + std::to_string(wav.riffSize) + " for a file of " +
                           std::to_string(length) + " bytes");
      }
    }
  }

  // The boxes the product documents, and no other.
  const std::vector<BoxRequest> boxes = system.Boxes();
  size_t warnings = 0, openBoxes = 0, closeBoxes = 0, initBoxes = 0, writeBoxes = 0;
  for (size_t i = before.boxes; i < boxes.size(); ++i) {
    const BoxRequest& box = boxes[i];
    if (box.text == kWarningText && box.caption == kWarningCaption) {
      ++warnings;
    } else if (box.text == kOpenErrorText && box.caption == kWriterErrorCaption) {
      ++openBoxes;
    } else if (box.text == kCloseErrorText && box.caption == kWriterErrorCaption) {
      ++closeBoxes;
    } else if (box.text == kWriteErrorText && box.caption == kWriterErrorCaption) {
      ++writeBoxes;
    } else if (box.text == kInitializeErrorText && box.caption == kInitializeErrorCaption) {
      ++initBoxes;
    } else {
      problems.push_back("[boxes] a box the product does not document: \"" + box.text + "\" (" + box.caption + ")");
    }
  }
  // A box whose call failed was never seen, so it may be missing, never doubled.
  bool boxFailed = false;
  bool settingUnread = false;
  for (const FaultHit& hit : system.FaultHits()) {
    boxFailed = boxFailed || hit.call == Call::kShowMessageBox;
    settingUnread = settingUnread || hit.call == Call::kGetCurrentDirectory || hit.call == Call::kReadProfileString;
  }
  // With the folder in the settings file, the user is asked for one only when the file could not be read.
  if (world.Source() == FolderSource::kSettings && !settingUnread && system.Browses().size() != before.browses) {
    problems.push_back("[browser] the folder browser was asked although the settings file names the folder");
  }
  auto expectBoxes = [&](const char* what, size_t seen, size_t wanted) {
    if (seen == wanted || (boxFailed && seen < wanted)) return;
    problems.push_back(std::string("[boxes] ") + what + ": " + std::to_string(seen) + " shown, " +
                       std::to_string(wanted) + " expected");
  };
  const bool runCalled = outcome.initialize == OUTPUT_OK;
  // An Open refused for want of memory before it got to ask (its stream could not be queued) shows nothing:
  // only a 1001 with no box, and only where nothing of the platform failed, may leave the warning out.
  const bool refusedBeforeAsking =
      outcome.openA == OUTPUT_FAILED && !outcome.openAAsked && !FailedCallOf(system.FaultHits(), before.faultHits).any;
  expectBoxes("the warning", warnings, runCalled && !refusedBeforeAsking ? 1 : 0);
  expectBoxes("\"Error opening information interface\"", initBoxes, outcome.initialize == OUTPUT_FAILED ? 1 : 0);
  // The file-error boxes, judged by what failed (never by the lines the writer wrote about it) against the
  // table of what the guide documents for each failure.
  const FailedCall failed = FailedCallOf(system.FaultHits(), before.faultHits);
  const BoxRule& rule = BoxRuleOf(failed);
  const unsigned may = andLater ? rule.mayFromThenOn : rule.mayOnce;
  const std::string what = failed.any ? std::string(CallName(failed.call)) + (andLater ? " from then on" : " once")
                                      : std::string("nothing of the platform (an allocation at most)");
  auto judgeBox = [&](unsigned box, const char* name, size_t seen) {
    if (seen > 0 && (may & box) == 0) {
      problems.push_back(std::string("[boxes] ") + std::to_string(seen) + " " + name + " box(es) for " + what +
                         ", which brings none");
    }
    if (seen == 0 && !andLater && failed.any && (rule.mustOnce & box) != 0 && !boxFailed) {
      problems.push_back(std::string("[boxes] no ") + name + " box for " + what);
    }
  };
  judgeBox(kOpeningBox, "opening", openBoxes);
  judgeBox(kWritingBox, "writing", writeBoxes);
  judgeBox(kClosingBox, "closing", closeBoxes);
  // One failure loses at most one file, told once; the writing box comes once per stream, the closing box
  // once per run (two, where the first stream's run never began and the second's started its own).
  if (!andLater && failed.any && openBoxes > 1) {
    problems.push_back("[boxes] " + std::to_string(openBoxes) + " opening boxes for " + what);
  }
  if (writeBoxes > 2) problems.push_back("[boxes] " + std::to_string(writeBoxes) + " writing boxes for two streams");
  if (closeBoxes > 2) problems.push_back("[boxes] " + std::to_string(closeBoxes) + " closing boxes for two runs");

  // Lines that say a delivery of a stream's file (any of its parts, made or not) was lost, and those that
  // say so of a write or a lock.
  auto lossLines = [&lines](const SweepStream& stream, bool writeOrLockOnly) {
    return std::count_if(lines.begin(), lines.end(), [&](const FailureLine& line) {
      if (line.noName || line.noBlock || line.noFileAtEnd || !NamesStream(line.file, stream)) return false;
      return writeOrLockOnly ? line.step == "write" || line.step == "lock" : Saying(line.step, Says::kLoss);
    });
  };
  // Whatever the call behind them, the guide's rules by what the lines say failed: a file that could not be
  // created is told by the opening box, audio a stream lost to a write or a lock by the writing box.
  if (!boxFailed) {
    const long creates =
        std::count_if(lines.begin(), lines.end(), [](const FailureLine& l) { return l.step == "create"; });
    if (openBoxes < static_cast<size_t>(creates)) {
      problems.push_back("[boxes] " + std::to_string(creates) + " file(s) could not be created, but only " +
                         std::to_string(openBoxes) + " opening box(es)");
    }
    size_t streamsFailingWrites = 0;
    for (const SweepStream& stream : streams) streamsFailingWrites += lossLines(stream, true) > 0 ? 1 : 0;
    if (writeBoxes < streamsFailingWrites) {
      problems.push_back("[boxes] " + std::to_string(streamsFailingWrites) +
                         " stream(s) lost a write or a delivery, but only " + std::to_string(writeBoxes) +
                         " writing box(es)");
    }
  }

  // Every delivery in no file: lost to a failure a line names, or to a run or a file that never was.
  const bool runStarted = outcome.openA == OUTPUT_OK;
  const bool noName = std::any_of(lines.begin(), lines.end(), [](const FailureLine& l) { return l.noName; });
  for (int s = 0; s < 2 && runStarted; ++s) {
    const SweepStream& stream = streams[s];
    const size_t delivered = s == 0 || outcome.openB == OUTPUT_OK ? stream.deliveries : 0;
    const size_t lost = delivered - std::min(delivered, found[s].size());
    if (lost == 0) continue;
    const std::string file = std::string(stream.name) + ".wav";
    const long naming = lossLines(stream, false);
    const bool neverMade = filesOf[s].empty() && openBoxes > 0 && (linesNaming(file, Says::kAnything) > 0 || noName);
    if (!neverMade && static_cast<size_t>(naming) < lost) {
      problems.push_back("[lost] " + std::to_string(lost) + " of " + std::to_string(delivered) + " deliveries of " +
                         stream.name + " are in no file, and " + std::to_string(naming) +
                         " debug line(s) say a delivery of its file was lost");
    }
    // A write that fails once costs nothing: after the box, the stream's next part takes what it did not
    // write.
    const bool onlyWrites = naming > 0 && std::all_of(lines.begin(), lines.end(), [&](const FailureLine& line) {
      return !NamesStream(line.file, stream) || line.step == "write";
    });
    if (!andLater && onlyWrites) {
      problems.push_back("[next part] " + std::to_string(lost) + " of " + std::to_string(delivered) +
                         " deliveries of " + stream.name + " lost to a write that failed once");
    }
  }

  if (system.OpenFiles() != 0) {
    problems.push_back("[handles] " + std::to_string(system.OpenFiles()) + " file(s) still open after Release");
  }
  if (world.Source() == FolderSource::kBrowser && system.LiveMovableBlocks() != 0) {
    problems.push_back("[handles] " + std::to_string(system.LiveMovableBlocks()) +
                       " movable block(s) still allocated after Release");
  }
  return problems;
}

std::vector<std::string> CheckExact(SweepWorld& world, const SweepStream (&streams)[2], const RunOutcome& outcome,
                                    const RunMarks& before) {
  std::vector<std::string> problems = CheckRun(world, streams, outcome, before, /*andLater=*/false);
  SweepSystem& system = world.System();
  const auto files = world.WavFiles();
  for (const SweepStream& stream : streams) {
    const std::string name = std::string(stream.name) + ".wav";
    std::vector<uint8_t> expected;
    for (uint8_t i = 0; i < stream.deliveries; ++i) {
      const std::vector<uint8_t> delivery = DeliveryBytes(stream.id, i);
      expected.insert(expected.end(), delivery.begin(), delivery.end());
    }
    auto file = std::find_if(files.begin(), files.end(), [&name](const auto& f) { return f.first == name; });
    if (file == files.end()) {
      problems.push_back("[exact] no " + name);
      continue;
    }
    const RecordedWav wav = ParseRecording(file->second);
    if (!wav.valid || wav.data != expected) {
      problems.push_back("[exact] " + name + " does not hold exactly its stream (" +
                         std::to_string(wav.data.size()) + " bytes of audio" +
                         (wav.valid ? "" : ", " + wav.problem) + ")");
    }
  }
  if (outcome.openA != OUTPUT_OK || outcome.openB != OUTPUT_OK) problems.push_back("[exact] an Open failed");
  for (size_t i = before.lines; i < system.DebugLines().size(); ++i) {
    problems.push_back("[exact] a debug line: " + system.DebugLines()[i]);
  }
  if (system.Boxes().size() != before.boxes + 1) problems.push_back("[exact] boxes beyond the one warning");
  return problems;
}

PointResult RunPoint(FolderSource source, bool andLater, const std::function<void(SweepSystem&)>& arm,
                     const std::function<void(SweepSystem&)>& disarm,
                     const std::function<bool(SweepSystem&)>& reached) {
  PointResult result;
  SweepWorld world(source);
  SweepSystem& system = world.System();
  const RunMarks start = RunMarks::Of(system);
  const RunOutcome faulty = RunScenario(world, kFaultyRun, [&] { arm(system); });
  disarm(system);
  result.reached = reached(system);
  result.problems = CheckRun(world, kFaultyRun, faulty, start, andLater);

  // What the fault left behind in the process must not cost the next run anything.
  const RunMarks next = RunMarks::Of(system);
  const RunOutcome clean = RunScenario(world, kCleanRun, [] {});
  for (const std::string& problem : CheckExact(world, kCleanRun, clean, next)) {
    result.problems.push_back("after the fault: " + problem);
  }
  return result;
}

}  // namespace ww::test
