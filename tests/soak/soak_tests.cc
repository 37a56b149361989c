// Many recording runs of random, valid host call sequences (Open, Pause, Resume, the queries, the settings
// page and its events, Close(0) and Close(1)) against a source that the host switches to new streams of
// random formats at random moments, with deliveries of random sizes. After every run each stream that
// delivered audio has one valid file holding exactly the bytes the writer took for it, and nothing else
// was recorded. Every host call is watched: one that does not return within its bound stops the program
// with the seed, so a hang fails instead of stalling.
//
//   WW_SOAK_RUNS  number of objects, each with 1 to 3 recording runs (default 50)       WW_SOAK_SEED  replay one seed
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer_buffer.h"
#include "engine/writer_thread.h"
#include "host/config_page.h"
#include "host/data_source.h"
#include "host/status.h"
#include "reliability/plugin_harness.h"

namespace ww::test {
namespace {

// The host's source: hands over what the host thread queued, one delivery per call, and remembers what
// the writer actually took, which is exactly what must be on disk.
class SoakSource : public DataSource {
 public:
  int32_t FillBuffer(TransferBuffer* buffer) override {
    std::lock_guard<std::mutex> guard(mutex_);
    if (pending_.empty()) return 1;
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    if (!next.bytes.empty()) {
      void* memory = buffer->Lock();
      if (memory != nullptr) std::memcpy(memory, next.bytes.data(), next.bytes.size());
      buffer->Unlock();
    }
    buffer->size = static_cast<uint32_t>(next.bytes.size());
    buffer->streamId = next.streamId;
    buffer->flags = next.end ? kEndOfDataFlag : 0;
    if (!next.end) {
      // Whether the writer holds a file after this delivery: any audio goes into one; an empty delivery
      // of a new stream closes the previous stream's file and opens none (here a new stream is announced
      // only while the previous one plays, so its record is always behind the head).
      if (!next.bytes.empty()) {
        fileOpen_ = true;
      } else if (next.streamId != current_) {
        fileOpen_ = false;
      }
      std::vector<uint8_t>& taken = taken_[next.streamId];
      taken.insert(taken.end(), next.bytes.begin(), next.bytes.end());
    }
    return 0;
  }
  int32_t NegotiateBufferSize(uint32_t* byteCount) override {
    std::lock_guard<std::mutex> guard(mutex_);
    block_ = *byteCount;
    return 0;
  }
  int32_t StreamChanged(uint32_t, uint32_t newStreamId) override {
    std::lock_guard<std::mutex> guard(mutex_);
    current_ = newStreamId;
    return 0;
  }

  void Push(uint32_t streamId, std::vector<uint8_t> bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(Pending{streamId, std::move(bytes), false});
  }
  void PushEnd() {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(Pending{0, {}, true});
  }
  // The stream whose file the writer last switched to.
  uint32_t Current() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return current_;
  }
  uint32_t Block() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return block_;
  }
  // After a run: what was taken per stream; what was never taken is dropped, as a host drops it.
  // `fileAtFinish` tells whether the writer held a file to finalise when the run ended.
  std::map<uint32_t, std::vector<uint8_t>> EndRun(bool* fileAtFinish) {
    std::lock_guard<std::mutex> guard(mutex_);
    *fileAtFinish = fileOpen_;
    fileOpen_ = false;
    pending_.clear();
    current_ = 0;
    std::map<uint32_t, std::vector<uint8_t>> taken;
    taken.swap(taken_);
    return taken;
  }

 private:
  struct Pending {
    uint32_t streamId;
    std::vector<uint8_t> bytes;
    bool end;
  };
  mutable std::mutex mutex_;
  std::deque<Pending> pending_;
  std::map<uint32_t, std::vector<uint8_t>> taken_;
  uint32_t current_ = 0;
  bool fileOpen_ = false;
  uint32_t block_ = kProposedBufferSize;
};

// Watches the host call in progress; one past its bound stops the program with what it was.
class CallWatch {
 public:
  explicit CallWatch(uint64_t seed) : seed_(seed), watcher_([this] { Watch(); }) {}
  ~CallWatch() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  void Begin(const char* call) {
    std::lock_guard<std::mutex> guard(mutex_);
    ++calls_;
    call_ = call;
    started_ = std::chrono::steady_clock::now();
  }
  void End() {
    std::lock_guard<std::mutex> guard(mutex_);
    call_ = nullptr;
  }
  uint64_t Calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

 private:
  // Generous: Close(0) waits for the writer to take everything queued before the end of the data.
  static constexpr auto kBound = std::chrono::seconds(60);

  void Watch() {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!stopping_) {
      wake_.wait_for(guard, std::chrono::milliseconds(200));
      if (call_ != nullptr && std::chrono::steady_clock::now() - started_ > kBound) {
        std::fprintf(stderr, "HANG: %s did not return within its bound (seed %llu)\n", call_,
                     static_cast<unsigned long long>(seed_));
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  const uint64_t seed_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const char* call_ = nullptr;
  std::chrono::steady_clock::time_point started_;
  bool stopping_ = false;
  uint64_t calls_ = 0;
  std::thread watcher_;
};

int32_t QuietService(uintptr_t, uint32_t, uint32_t, uintptr_t) { return 0; }

struct StreamInfo {
  std::string file;
  Format format;
};

uint64_t SeedFromEnvironment() {
  if (const char* text = std::getenv("WW_SOAK_SEED")) return std::strtoull(text, nullptr, 10);
  return (uint64_t{std::random_device{}()} << 32) ^
         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

int RunsFromEnvironment() {
  if (const char* text = std::getenv("WW_SOAK_RUNS")) {
    const int runs = std::atoi(text);
    if (runs > 0) return runs;
  }
  return 50;
}

// Figures of the whole soak, printed at its end.
struct SoakFigures {
  uint64_t recordingRuns = 0;
  uint64_t streams = 0;
  uint64_t bytes = 0;
  uint64_t calls = 0;
};

// One object's life: one to three recording runs of random calls.
void SoakOneObject(int object, std::mt19937_64& random, CallWatch& watch, uint64_t seed, SoakFigures& figures) {
  SCOPED_TRACE("seed " + std::to_string(seed) + ", object " + std::to_string(object));
  PluginHarness host;
  host.System().AnswerEveryBox(platform::kIdOk);  // the warning and every error box
  SoakSource source;
  // The harness initialised the object with its scripted source; this run's source takes its place.
  ASSERT_EQ(host.Plugin().Initialize(host.Owner(), &source), OUTPUT_OK);
  const std::string otherNative = host.Dir().NativePath("other");
  std::filesystem::create_directory(otherNative);
  const std::string other = ToPluginPath(otherNative) + "\\";
  const std::vector<std::string> folders = {host.Dir().NativePath("rec"), otherNative};

  auto pick = [&](uint32_t below) { return static_cast<uint32_t>(random() % below); };
  uint32_t nextId = 1;
  const int recordingRuns = 1 + static_cast<int>(pick(3));
  size_t closingBoxes = 0;
  for (int run = 0; run < recordingRuns; ++run) {
    std::map<uint32_t, StreamInfo> streams;
    uint32_t announced = 0;  // the id of the stream last opened in this run
    int pauses = 0;
    auto openStream = [&]() -> bool {
      const uint32_t id = nextId++;
      const std::string name = "o" + std::to_string(object) + "r" + std::to_string(run) + "s" + std::to_string(id);
      static const uint16_t kBits[] = {8, 16, 24, 32};
      Format format{8000 + pick(184001), static_cast<uint16_t>(1 + pick(8)), kBits[pick(4)]};
      host.Publish("C:\\Music\\" + name + ".mp3");
      watch.Begin("Open");
      const int32_t status = host.Open(format, id);
      watch.End();
      EXPECT_EQ(status, OUTPUT_OK);
      if (status != OUTPUT_OK) return false;
      streams[id] = StreamInfo{name + ".wav", format};
      announced = id;
      return true;
    };
    if (!openStream()) return;

    const int steps = 20 + static_cast<int>(pick(60));
    for (int step = 0; step < steps; ++step) {
      const uint32_t what = pick(100);
      if (what < 55) {
        // A delivery of the stream last announced: mostly ordinary, sometimes empty, sometimes the block.
        const uint32_t shape = pick(10);
        const uint32_t block = std::max<uint32_t>(source.Block(), 1);
        const uint32_t size = shape == 0 ? 0 : shape == 1 ? block : 1 + pick(std::min<uint32_t>(block, 20000));
        source.Push(announced, PatternBytes(announced, pick(1u << 20), size));
      } else if (what < 62) {
        // The host moves on to the next stream once the writer is on the one announced (as it announces
        // a track shortly before its data, while the previous one plays).
        if (source.Current() == announced && !openStream()) return;
      } else if (what < 68) {
        watch.Begin("Pause");
        host.Plugin().Pause();
        watch.End();
        ++pauses;
      } else if (what < 75) {
        if (pauses > 0) {
          watch.Begin("Resume");
          host.Plugin().Resume();
          watch.End();
          --pauses;
        }
      } else if (what < 90) {
        uint32_t value = 0;
        int32_t active = -1;
        watch.Begin("GetPosition");
        EXPECT_EQ(host.Plugin().GetPosition(&value), OUTPUT_OK);
        watch.Begin("GetBytesWritten");
        EXPECT_EQ(host.Plugin().GetBytesWritten(&value), OUTPUT_OK);
        watch.Begin("IsActive");
        EXPECT_EQ(host.Plugin().IsActive(&active), OUTPUT_OK);
        watch.End();
        EXPECT_EQ(active, 1);
      } else if (what < 95) {
        // The settings page, shown, its folder field clicked (the user picks a folder or cancels), and
        // discarded. A new folder takes effect at the next file.
        const uint32_t answer = pick(3);
        if (answer == 0) host.System().ChooseFolder(host.Folder());
        if (answer == 1) host.System().ChooseFolder(other);
        if (answer == 2) host.System().CancelFolder();
        ConfigRequest request{};
        watch.Begin("GetConfigPage");
        ASSERT_EQ(host.Plugin().GetConfigPage(&request), OUTPUT_OK);
        ASSERT_NE(request.page, nullptr);
        watch.Begin("page events");
        request.page->callback(0, kPageEventShow, 0, 0, QuietService);
        request.page->callback(0, kPageEventCommand, kDirectoryControlId, 0, QuietService);
        request.page->callback(0, kPageEventDiscard, reinterpret_cast<uintptr_t>(request.page), 0, QuietService);
        watch.End();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(pick(5)));
      }
    }

    ++figures.recordingRuns;
    const bool atOnce = pick(2) == 0;
    if (!atOnce) source.PushEnd();
    watch.Begin(atOnce ? "Close(1)" : "Close(0)");
    EXPECT_EQ(host.Plugin().Close(atOnce ? 1 : 0), OUTPUT_OK);
    watch.End();
    int32_t active = -1;
    host.Plugin().IsActive(&active);
    EXPECT_EQ(active, 0);

    // Every stream the writer took audio for has its file, exactly that audio; no other file appeared.
    bool fileAtFinish = false;
    const std::map<uint32_t, std::vector<uint8_t>> taken = source.EndRun(&fileAtFinish);
    for (const auto& [id, info] : streams) {
      SCOPED_TRACE("run " + std::to_string(run) + ", " + info.file);
      const auto it = taken.find(id);
      const bool hasAudio = it != taken.end() && !it->second.empty();
      std::vector<std::string> found;
      for (const std::string& folder : folders) {
        if (std::filesystem::exists(folder + "/" + info.file)) found.push_back(folder);
      }
      if (!hasAudio) {
        EXPECT_TRUE(found.empty()) << "a file for a stream that delivered nothing";
        continue;
      }
      ++figures.streams;
      figures.bytes += it->second.size();
      ASSERT_EQ(found.size(), 1u) << "one file per stream";
      const RecordedWav wav = ParseRecording(ReadNative(found[0] + "/" + info.file));
      ASSERT_TRUE(wav.valid) << wav.problem;
      EXPECT_EQ(wav.channels, info.format.channels);
      EXPECT_EQ(wav.sampleRate, info.format.sampleRate);
      EXPECT_EQ(wav.bitsPerSample, info.format.bitsPerSample);
      EXPECT_TRUE(wav.data == it->second) << "holds " << wav.data.size() << " bytes, the writer took "
                                          << it->second.size();
    }
    EXPECT_EQ(host.System().CountBoxes(kOpenErrorText), 0u);
    // A run that ends with no file open (none opened yet, or an empty delivery of the next stream closed
    // the last one) has nothing to finalise, and says so.
    if (!fileAtFinish) ++closingBoxes;
    EXPECT_EQ(host.System().CountBoxes(kCloseErrorText), closingBoxes);
    if (::testing::Test::HasFatalFailure()) return;
  }
  watch.Begin("Release");
  host.Release();
  watch.End();
  EXPECT_EQ(host.System().OpenFiles(), 0u);
}

TEST(Soak, RandomHostSessionsRecordExactlyWhatWasTaken) {
  const uint64_t seed = SeedFromEnvironment();
  const int runs = RunsFromEnvironment();
  std::printf("soak: %d objects, seed %llu (WW_SOAK_SEED=%llu replays it)\n", runs,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  CallWatch watch(seed);
  SoakFigures figures;
  for (int object = 0; object < runs; ++object) {
    SoakOneObject(object, random, watch, seed, figures);
    if (HasFailure()) break;
  }
  std::printf("soak: %llu recording runs, %llu streams recorded, %llu audio bytes checked, %llu host calls\n",
              static_cast<unsigned long long>(figures.recordingRuns),
              static_cast<unsigned long long>(figures.streams), static_cast<unsigned long long>(figures.bytes),
              static_cast<unsigned long long>(watch.Calls()));
}

}  // namespace
}  // namespace ww::test
